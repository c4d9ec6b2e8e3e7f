// Assembling code page 437 from the console fonts Debian ships.
#include "platform/pc/code_page_font.h"

#include <cstdlib>

#include "platform/pc/code_page_437.h"
#include "platform/pc/psf_file.h"

namespace TextPixels {
namespace {

constexpr const char* InstallHint = " (the console fonts come with Debian's console-data package)";

Psf::Font readSmall(const std::string& path) {
    Psf::Font font;
    try {
        font = Psf::readFile(path);
    } catch (const Psf::Error& e) {
        throw FontError(std::string("cannot load the screen font: ") + e.what() + InstallHint);
    }
    if (font.width != 8 || font.height != 8 || font.glyphCount < 256)
        throw FontError("cannot load the screen font: " + path + " has " + std::to_string(font.glyphCount) +
                        " glyphs of " + std::to_string(font.width) + " x " + std::to_string(font.height) +
                        ", not 256 of 8 x 8");
    return font;
}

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
        why = e.what();
        return false;
    }
    if (font.width != 8 || font.height != 16 || !font.hasUnicodeTable()) {
        why = path + " is not an 8 x 16 font with a Unicode table";
        return false;
    }
    for (int c = 0; c < 256; ++c) {
        const int g = font.glyphFor(Pc::Cp437Unicode[c]);  // 0x00 is there as a space
        if (g < 0) {
            why = path + " has no glyph for code page character " + std::to_string(c);
            return false;
        }
        const auto rows = font.glyph(g);
        for (int y = 0; y < 16; ++y) tall[c][y] = rows[y];
    }
    return true;
}

}  // namespace

std::string fontDirectory() {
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
    font.small[0x9B] = smallGlyph(patch, 0xBD);  // cent
    font.small[0x9D] = smallGlyph(patch, 0xBE);  // yen
    font.small[0xAF] = smallGlyph(patch, 0xAF);  // right guillemet
    font.source = basePath + " (0x9B, 0x9D, 0xAF from " + patchPath + ")";

    std::string why;
    if (readTall(tallPath, font.tall, why)) {
        font.source += ", " + tallPath;
    } else {
        for (int c = 0; c < 256; ++c)
            for (int y = 0; y < 16; ++y) font.tall[c][y] = font.small[c][y / 2];
        font.source += ", 25 rows with doubled 8 x 8 glyphs (" + why + ")";
    }
    return font;
}

}  // namespace TextPixels
