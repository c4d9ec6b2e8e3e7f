// The code page 437 font built into the programs: complete, distinct, in code-page order, the same as the console
// fonts the build read; and other fonts from the folder KEBABIA_FONT_DIR names.
#include "platform/pc/code_page_font.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "platform/pc/psf_file.h"

namespace {

using TextPixels::CodePageFont;

// Where the build read the fonts it built in.
const std::filesystem::path BuildFonts = KEBABIA_CONSOLE_FONT_DIR;

const CodePageFont& builtInFont() {
    static const CodePageFont font = TextPixels::builtInCodePageFont();
    return font;
}

template <typename Glyph>
bool blank(const Glyph& g) {
    for (auto row : g)
        if (row) return false;
    return true;
}

// Which edges of the cell a glyph touches: top, bottom, left, right. For the line-drawing characters this is
// where their lines leave the cell, which any two fonts of the same code page agree on.
template <typename Glyph>
std::array<bool, 4> edges(const Glyph& g) {
    std::array<bool, 4> e{g.front() != 0, g.back() != 0, false, false};
    for (auto row : g) e[2] = e[2] || (row & 0x80), e[3] = e[3] || (row & 0x01);
    return e;
}

TEST(CodePageFont, AllGlyphsArePresentAndDistinct) {
    const std::set<int> blanks = {0x00, 0x20, 0xFF};  // NUL, space, no-break space
    for (const bool tall : {false, true}) {
        std::map<std::vector<std::uint8_t>, int> seen;
        for (int c = 0; c < 256; ++c) {
            std::vector<std::uint8_t> rows;
            if (tall) rows.assign(builtInFont().tall[c].begin(), builtInFont().tall[c].end());
            else rows.assign(builtInFont().small[c].begin(), builtInFont().small[c].end());
            EXPECT_EQ(blank(rows), blanks.count(c) == 1) << (tall ? "8 x 16" : "8 x 8") << " glyph " << c;
            if (blanks.count(c)) continue;
            const auto [it, fresh] = seen.emplace(rows, c);
            EXPECT_TRUE(fresh) << (tall ? "8 x 16" : "8 x 8") << " glyphs " << it->second << " and " << c
                               << " are the same";
        }
    }
}

TEST(CodePageFont, TheThreeGlyphsCp865LacksComeFromCp850) {
    const Psf::Font cp865 = Psf::parse(TextPixels::BuiltInFontFiles[0].bytes, "cp865-8x8.psf");
    for (const int c : {0x9B, 0x9D, 0xAF}) {
        const auto original = cp865.glyph(c);
        EXPECT_FALSE(std::equal(original.begin(), original.end(), builtInFont().small[c].begin()))
            << "glyph " << c << " is still cp865's";
    }
    // Cent is a c with a vertical stroke through the top and bottom rows; yen a Y with bars; the guillemet
    // leaves the top and bottom rows empty.
    const auto& cent = builtInFont().small[0x9B];
    EXPECT_TRUE(cent[0] && cent[7]);
    const auto& guillemet = builtInFont().small[0xAF];
    EXPECT_TRUE(!guillemet[0] && !guillemet[7] && guillemet[3]);
}

TEST(CodePageFont, LineDrawingAgreesBetweenTheTwoHeights) {
    // The 16-line glyphs are found through a Unicode table, the 8-line ones by position: if either were out of
    // code-page order the lines would leave the cell on different sides.
    for (int c = 0xB3; c <= 0xDA; ++c)
        EXPECT_EQ(edges(builtInFont().small[c]), edges(builtInFont().tall[c])) << "character " << c;
    EXPECT_EQ(builtInFont().small[0xDB], (TextPixels::Glyph8{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The fonts built in are the build's console fonts, whole: the same glyphs as read from the files, the tall ones
// through the Unicode table.
TEST(CodePageFont, TheBuiltInGlyphsAreTheConsoleFontsTheBuildRead) {
    ASSERT_EQ(TextPixels::BuiltInFontFiles[0].name, std::string(TextPixels::SmallFontFile));
    ASSERT_EQ(TextPixels::BuiltInFontFiles[1].name, std::string(TextPixels::PatchFontFile));
    ASSERT_EQ(TextPixels::BuiltInFontFiles[2].name, std::string(TextPixels::TallFontFile));
    const CodePageFont files = TextPixels::loadCodePageFont(BuildFonts.string());
    EXPECT_EQ(builtInFont().small, files.small);
    EXPECT_EQ(builtInFont().tall, files.tall);
    EXPECT_EQ(builtInFont().source.find("doubled"), std::string::npos) << builtInFont().source;
    EXPECT_NE(builtInFont().source.find("(built in)"), std::string::npos) << builtInFont().source;
}

// The programs' choice: the built-in glyphs, or the folder KEBABIA_FONT_DIR names, whose fonts must then be
// there (no silent fall-back to the built-in ones: the user asked for others).
TEST(CodePageFont, KebabiaFontDirChoosesOtherFonts) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "kebabia-font-dir-test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Other fonts: the build's with the 8 x 8 one standing in for cp850 too, so that cent is cp865's 0xBD.
    std::filesystem::create_symlink(BuildFonts / "cp865-8x8.psf.gz", dir / "cp865-8x8.psf.gz");
    std::filesystem::create_symlink(BuildFonts / "cp865-8x8.psf.gz", dir / "cp850-8x8.psf.gz");
    const struct {
        const char* value;  // nullptr: unset
        bool builtIn;
    } cases[] = {{nullptr, true}, {"", true}, {dir.c_str(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value) setenv("KEBABIA_FONT_DIR", c.value, 1);
        else unsetenv("KEBABIA_FONT_DIR");
        const CodePageFont font = TextPixels::codePageFont();
        EXPECT_EQ(font.small == builtInFont().small, c.builtIn);
        EXPECT_EQ(font.source.find("(built in)") != std::string::npos, c.builtIn) << font.source;
    }
    std::filesystem::remove(dir / "cp850-8x8.psf.gz");
    try {
        TextPixels::codePageFont();
        ADD_FAILURE() << "a font was had without " << (dir / "cp850-8x8.psf.gz");
    } catch (const TextPixels::FontError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find((dir / "cp850-8x8.psf.gz").string()), std::string::npos) << what;
        EXPECT_NE(what.find("KEBABIA_FONT_DIR"), std::string::npos) << what;
    }
    unsetenv("KEBABIA_FONT_DIR");
    std::filesystem::remove_all(dir);
}

TEST(CodePageFont, MissingFontsSayWhatAndFallBackOnlyWhereTheyMay) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "kebabia-font-test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    try {
        TextPixels::loadCodePageFont(dir.string());
        ADD_FAILURE() << "loaded a font from an empty directory";
    } catch (const TextPixels::FontError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find((dir / "cp865-8x8.psf.gz").string()), std::string::npos) << what;
    }

    // With only the 8 x 8 fonts, the 25-row screen doubles their rows and says so.
    for (const char* name : {"cp865-8x8.psf.gz", "cp850-8x8.psf.gz"})
        std::filesystem::create_symlink(BuildFonts / name, dir / name);
    const CodePageFont font = TextPixels::loadCodePageFont(dir.string());
    EXPECT_EQ(font.small, builtInFont().small);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(font.tall['A'][y], font.small['A'][y / 2]);
    EXPECT_NE(font.source.find("doubled"), std::string::npos) << font.source;
    std::filesystem::remove_all(dir);
}

}  // namespace
