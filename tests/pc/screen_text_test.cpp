// A screen's text as displays leave it: rows down to the last one with text, blanks and NULs trimmed, every
// byte a glyph of the code page (0x0A too), UTF-8 out.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/screen_text.h"

namespace {

Pc::ScreenSnapshot screenWith(int rows, const std::vector<std::pair<int, std::string>>& lines) {
    Pc::ScreenSnapshot s;
    s.rows = rows;
    for (std::size_t n = 0; n < s.cells.size(); n += 2) s.cells[n] = ' ', s.cells[n + 1] = 0x07;
    for (const auto& [row, text] : lines)
        for (std::size_t c = 0; c < text.size(); ++c)
            s.cells[std::size_t(2 * (row * 80 + int(c)))] = std::uint8_t(text[c]);
    return s;
}

TEST(ScreenText, RowsDownToTheLastWithTextEachTrimmed) {
    const Pc::ScreenSnapshot screen =
        screenWith(25, {{0, "kux"}, {2, std::string("a  \0\0 ", 6)}, {3, std::string(3, '\0')}});
    EXPECT_EQ(Pc::screenLines(screen), (std::vector<std::string>{"kux", "", "a"}));
    EXPECT_EQ(Pc::screenTextUtf8(screen), "kux\n\na\n");
    EXPECT_EQ(Pc::screenTextUtf8(screenWith(25, {})), "") << "a blank screen leaves nothing";
}

TEST(ScreenText, OnlyTheShownRowsCountAndEveryByteIsAGlyph) {
    // Row 30 lies beyond a 25-row screen; 0x0A and 0x01 are glyphs, not a line break and a control code.
    const Pc::ScreenSnapshot screen = screenWith(25, {{0,
                                                       "a\x0A"
                                                       "b\x01"},
                                                      {30, "hidden"}});
    EXPECT_EQ(Pc::screenTextUtf8(screen),
              "a\xE2\x97\x99"
              "b\xE2\x98\xBA\n");
    Pc::ScreenSnapshot full = screen;
    full.rows = 50;
    EXPECT_EQ(Pc::screenLines(full).size(), 31u);
}

}  // namespace
