// Assembling code page 437 from the console fonts Debian ships, and the code page's Unicode mapping.
#include "platform/window/code_page_font.h"

#include <cstdlib>

#include "platform/window/psf_font.h"

namespace TextPixels {

// Builds the two glyph sets of the text screen, 8 x 8 and 8 x 16, from three console font files.
// loadCodePageFont reads two small fonts through readSmall, where a failure throws FontError, and
// takes their glyphs by position. It then tries a tall font through readTall, which finds each
// glyph by way of this table, indexed by code page character. A tall font that fails is no error:
// the small glyphs are doubled in height instead, and the reason goes into the font's source text.
const std::array<char32_t, 256> Cp437ToUnicode = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

namespace {

// Begins with a space because it is appended straight after the reader's own error text.
constexpr const char* InstallHint = " (the console fonts come with Debian's console-data package)";

// Psf::Error is turned into FontError here, so that callers have one exception type to catch for a
// missing or unsuitable small font.
Psf::Font readSmall(const std::string& path) {
    Psf::Font font;
    try {
        font = Psf::readFile(path);
    } catch (const Psf::Error& e) {
        throw FontError(std::string("cannot load the screen font: ") + e.what() + InstallHint);
    }
    // At least 256 glyphs are required because smallGlyph is asked for positions up to 255; a
    // larger font passes, and its further glyphs are not used.
    if (font.width != 8 || font.height != 8 || font.glyphCount < 256)
        throw FontError("cannot load the screen font: " + path + " has " + std::to_string(font.glyphCount) +
                        " glyphs of " + std::to_string(font.width) + " x " + std::to_string(font.height) +
                        ", not 256 of 8 x 8");
    return font;
}

// The index is a position in the font file, not a Unicode value, so the caller must know the code
// page the font is laid out in.
Glyph8 smallGlyph(const Psf::Font& font, int index) {
    Glyph8 g{};
    const auto rows = font.glyph(index);
    for (int y = 0; y < 8; ++y) g[y] = rows[y];
    return g;
}

// The tall glyphs from a 16-line font with a Unicode table, or false (and `why`) when it cannot give all 256.
bool readTall(const std::string& path, std::array<Glyph16, 256>& tall, std::string& why) {
    Psf::Font font;
    try {
        font = Psf::readFile(path);
    } catch (const Psf::Error& e) {
        // Reported through why instead of thrown, since the caller can do without this font.
        why = e.what();
        return false;
    }
    if (font.width != 8 || font.height != 16 || !font.hasUnicodeTable()) {
        why = path + " is not an 8 x 16 font with a Unicode table";
        return false;
    }
    // Characters 0x00, 0x20 and 0xFF are blank on the PC; a font need not map U+0000 at all.
    const int blank = font.glyphFor(U' ');
    for (int c = 0; c < 256; ++c) {
        int g = font.glyphFor(Cp437ToUnicode[c]);
        // Character 0 takes the space's glyph even if the font maps U+0000; without a space glyph,
        // blank is negative and the check below fails at once.
        if (c == 0) g = blank;
        if (g < 0) {
            why = path + " has no glyph for code page character " + std::to_string(c);
            // Glyphs copied so far stay in tall, so after false the caller must fill all 256
            // again.
            return false;
        }
        const auto rows = font.glyph(g);
        for (int y = 0; y < 16; ++y) tall[c][y] = rows[y];
    }
    return true;
}

}  // namespace

std::string fontDirectory() {
    // A variable set to an empty string counts as unset.
    const char* dir = std::getenv("KEBABIA_FONT_DIR");
    return dir && *dir ? dir : SystemFontDirectory;
}

CodePageFont loadCodePageFont(const std::string& directory) {
    const std::string basePath = directory + "/cp865-8x8.psf.gz";
    const std::string patchPath = directory + "/cp850-8x8.psf.gz";
    const std::string tallPath = directory + "/default8x16.psf.gz";
    const Psf::Font base = readSmall(basePath);
    const Psf::Font patch = readSmall(patchPath);

    CodePageFont font;
    for (int c = 0; c < 256; ++c) font.small[c] = smallGlyph(base, c);
    // These replacements must follow the loop above, which would overwrite them. Code page 865
    // differs from 437 at just these three positions; 850 has the wanted characters, two of them
    // at other positions.
    font.small[0x9B] = smallGlyph(patch, 0xBD);  // cent
    font.small[0x9D] = smallGlyph(patch, 0xBE);  // yen
    font.small[0xAF] = smallGlyph(patch, 0xAF);  // right guillemet
    font.source = basePath + " (0x9B, 0x9D, 0xAF from " + patchPath + ")";

    std::string why;
    if (readTall(tallPath, font.tall, why)) {
        font.source += ", " + tallPath;
    } else {
        // Each small row is used twice: y 0 and 1 take row 0, y 14 and 15 take row 7. This runs
        // after the replacements above, so the doubled glyphs include them.
        for (int c = 0; c < 256; ++c)
            for (int y = 0; y < 16; ++y) font.tall[c][y] = font.small[c][y / 2];
        font.source += ", 25 rows with doubled 8 x 8 glyphs (" + why + ")";
    }
    return font;
}

}  // namespace TextPixels
