// Assembling code page 437 from console fonts: the ones built in, or any others given.
#include "platform/pc/code_page_font.h"

#include "platform/pc/code_page_437.h"

namespace TextPixels {
namespace {

// Refuses a font that can't supply the 256 glyphs by position; one with more than 256 passes. The
// reference returned points into `source`, which must stay alive while it is used.
const Psf::Font& checkSmall(const FontSource& source) {
    if (!source.ok()) throw FontError("cannot load the screen font: " + source.error);
    const Psf::Font& font = source.font;
    if (font.width != 8 || font.height != 8 || font.glyphCount < 256)
        throw FontError("cannot load the screen font: " + source.name + " has " + std::to_string(font.glyphCount) +
                        " glyphs of " + std::to_string(font.width) + " x " + std::to_string(font.height) +
                        ", not 256 of 8 x 8");
    return font;
}

// A row of 8 pixels is one byte. `index` must be below the font's glyph count, which checkSmall
// has made at least 256.
Glyph8 smallGlyph(const Psf::Font& font, int index) {
    Glyph8 g{};
    const auto rows = font.glyph(index);
    for (int y = 0; y < 8; ++y) g[y] = rows[y];
    return g;
}

// The tall glyphs from a 16-line font with a Unicode table, or false (and `why`) when it cannot give all 256.
bool tallGlyphs(const FontSource& source, std::array<Glyph16, 256>& tall, std::string& why) {
    if (!source.ok()) {
        why = source.error;
        return false;
    }
    const Psf::Font& font = source.font;
    if (font.width != 8 || font.height != 16 || !font.hasUnicodeTable()) {
        why = source.name + " is not an 8 x 16 font with a Unicode table";
        return false;
    }
    for (int c = 0; c < 256; ++c) {
        // Glyphs are found through the font's Unicode table, so their order in the file doesn't
        // matter, unlike the small font's. A failure part way leaves the earlier entries of `tall`
        // already written.
        const int g = font.glyphFor(Pc::Cp437Unicode[c]);  // 0x00 is there as a space
        if (g < 0) {
            why = source.name + " has no glyph for code page character " + std::to_string(c);
            return false;
        }
        const auto rows = font.glyph(g);
        for (int y = 0; y < 16; ++y) tall[c][y] = rows[y];
    }
    return true;
}

}  // namespace

// Throws FontError when either 8 x 8 font is unusable, but a tall font that fails only leads to
// the doubled glyphs. The rows are copied, so the result doesn't depend on the sources afterwards.
CodePageFont assembleCodePageFont(const FontSource& small, const FontSource& patch, const FontSource& tall) {
    const Psf::Font& base = checkSmall(small);
    const Psf::Font& extra = checkSmall(patch);

    CodePageFont font;
    for (int c = 0; c < 256; ++c) font.small[c] = smallGlyph(base, c);
    // The patch font has its own order: the cent sign is taken from its place 0xBD and put at
    // 0x9B.
    font.small[0x9B] = smallGlyph(extra, 0xBD);  // cent
    font.small[0x9D] = smallGlyph(extra, 0xBE);  // yen
    font.small[0xAF] = smallGlyph(extra, 0xAF);  // right guillemet
    font.source = small.name + " (0x9B, 0x9D, 0xAF from " + patch.name + ")";

    std::string why;
    if (tallGlyphs(tall, font.tall, why)) {
        font.source += ", " + tall.name;
    } else {
        // Each small row is drawn twice: rows 0 and 1 come from row 0, rows 14 and 15 from row 7.
        // All 256 are rewritten, which also replaces what a failed tallGlyphs left, and the
        // patched characters carry over.
        for (int c = 0; c < 256; ++c)
            for (int y = 0; y < 16; ++y) font.tall[c][y] = font.small[c][y / 2];
        font.source += ", 25 rows with doubled 8 x 8 glyphs (" + why + ")";
    }
    return font;
}

namespace {

// A parse error is kept in the source instead of thrown, so that assembleCodePageFont can treat it
// as fatal for a small font and as a reason to fall back for the tall one.
FontSource parsed(const BuiltInFontFile& file) {
    FontSource source;
    source.name = std::string(file.name) + " (built in)";
    try {
        source.font = Psf::parse(file.bytes, source.name);
    } catch (const Psf::Error& e) {
        source.error = e.what();
    }
    return source;
}

}  // namespace

CodePageFont builtInCodePageFont() {
    // The order of the built-in files matters: the base 8 x 8 font, the patch, then the tall font.
    return assembleCodePageFont(parsed(BuiltInFontFiles[0]), parsed(BuiltInFontFiles[1]), parsed(BuiltInFontFiles[2]));
}

}  // namespace TextPixels
