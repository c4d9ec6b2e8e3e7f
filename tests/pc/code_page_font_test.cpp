// The code page 437 font as loaded from the installed console fonts: complete, distinct, in code-page order.
#include "platform/pc/code_page_font.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/pc/psf_file.h"

namespace {

using TextPixels::CodePageFont;

const CodePageFont& systemFont() {
    static const CodePageFont font = TextPixels::loadCodePageFont(TextPixels::SystemFontDirectory);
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
            if (tall) rows.assign(systemFont().tall[c].begin(), systemFont().tall[c].end());
            else rows.assign(systemFont().small[c].begin(), systemFont().small[c].end());
            EXPECT_EQ(blank(rows), blanks.count(c) == 1) << (tall ? "8 x 16" : "8 x 8") << " glyph " << c;
            if (blanks.count(c)) continue;
            const auto [it, fresh] = seen.emplace(rows, c);
            EXPECT_TRUE(fresh) << (tall ? "8 x 16" : "8 x 8") << " glyphs " << it->second << " and " << c
                               << " are the same";
        }
    }
}

TEST(CodePageFont, TheThreeGlyphsCp865LacksComeFromCp850) {
    const Psf::Font cp865 = Psf::readFile(std::string(TextPixels::SystemFontDirectory) + "/cp865-8x8.psf.gz");
    for (const int c : {0x9B, 0x9D, 0xAF}) {
        const auto original = cp865.glyph(c);
        EXPECT_FALSE(std::equal(original.begin(), original.end(), systemFont().small[c].begin()))
            << "glyph " << c << " is still cp865's";
    }
    // Cent is a c with a vertical stroke through the top and bottom rows; yen a Y with bars; the guillemet
    // leaves the top and bottom rows empty.
    const auto& cent = systemFont().small[0x9B];
    EXPECT_TRUE(cent[0] && cent[7]);
    const auto& guillemet = systemFont().small[0xAF];
    EXPECT_TRUE(!guillemet[0] && !guillemet[7] && guillemet[3]);
}

TEST(CodePageFont, LineDrawingAgreesBetweenTheTwoHeights) {
    // The 16-line glyphs are found through a Unicode table, the 8-line ones by position: if either were out of
    // code-page order the lines would leave the cell on different sides.
    for (int c = 0xB3; c <= 0xDA; ++c)
        EXPECT_EQ(edges(systemFont().small[c]), edges(systemFont().tall[c])) << "character " << c;
    EXPECT_EQ(systemFont().small[0xDB], (TextPixels::Glyph8{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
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
        EXPECT_NE(what.find("console-data"), std::string::npos) << what;
    }

    // With only the 8 x 8 fonts, the 25-row screen doubles their rows and says so.
    for (const char* name : {"cp865-8x8.psf.gz", "cp850-8x8.psf.gz"})
        std::filesystem::create_symlink(std::filesystem::path(TextPixels::SystemFontDirectory) / name, dir / name);
    const CodePageFont font = TextPixels::loadCodePageFont(dir.string());
    EXPECT_EQ(font.small, systemFont().small);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(font.tall['A'][y], font.small['A'][y / 2]);
    EXPECT_NE(font.source.find("doubled"), std::string::npos) << font.source;
    std::filesystem::remove_all(dir);
}

}  // namespace
