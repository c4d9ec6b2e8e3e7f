// The page's picture without a page: kept up to date cell by cell it is the pixel function's picture of the
// screen, and the rectangles it reports hold every dot that changed.
#include "platform/web/web_picture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/demo_run.h"

namespace {

using WebPicture::LivePicture;
using WebPicture::Rect;

const TextPixels::CodePageFont& font() {
    static const TextPixels::CodePageFont f = TextPixels::builtInCodePageFont();
    return f;
}

const DemoRun& demo() {
    static const DemoRun run = runDemo();
    return run;
}

Pc::ScreenSnapshot frame(std::size_t k) {
    Pc::ScreenSnapshot s;
    s.cells = demo().frames.at(k).cells;
    s.rows = 50;
    s.cursorVisible = false;
    return s;
}

// Text on blue with the cursor showing, 25 rows: the farewell's kind of screen.
Pc::ScreenSnapshot textScreen(int cursorRow, int cursorColumn) {
    Pc::ScreenSnapshot s;
    for (std::size_t n = 0; n < s.cells.size(); n += 2) s.cells[n] = ' ', s.cells[n + 1] = 0x1F;
    const std::string text = "kux \x01 \xC4\xC4\xC4 \xB0\xB1\xB2\xDB";
    for (std::size_t i = 0; i < text.size(); ++i) s.cells[2 * (80 + i)] = std::uint8_t(text[i]);
    s.rows = 25;
    s.cursorRow = cursorRow;
    s.cursorColumn = cursorColumn;
    return s;
}

// The pixel function's picture of `s`, drawn whole, as RGBA.
std::vector<std::uint8_t> wholeRgba(const Pc::ScreenSnapshot& s) {
    auto picture = std::make_unique<TextPixels::Picture>();
    TextPixels::renderSnapshot(s, font(), *picture);
    std::vector<std::uint8_t> rgba(WebPicture::RgbaBytes);
    for (std::size_t n = 0; n < picture->size() / 3; ++n) {
        for (std::size_t c = 0; c < 3; ++c) rgba[4 * n + c] = (*picture)[3 * n + c];
        rgba[4 * n + 3] = 0xFF;
    }
    return rgba;
}

TEST(WebPicture, KeptUpToDateItIsTheWholePictureAndItsRectanglesHoldEveryChange) {
    // Each screen over the one before: the demo's frames of every part, the cursor moving, showing and
    // hiding, the rows changing.
    Pc::ScreenSnapshot cursorHidden = textScreen(2, 7);
    cursorHidden.cursorVisible = false;
    const std::vector<Pc::ScreenSnapshot> screens = {
        frame(99),        frame(100),       frame(101),       frame(300),   frame(301),         frame(700), frame(701),
        textScreen(2, 7), textScreen(2, 8), textScreen(3, 1), cursorHidden, textScreen(25, 80), frame(900), frame(901),
    };
    LivePicture live(font());
    std::vector<std::uint8_t> before(WebPicture::RgbaBytes, 0);
    for (std::size_t k = 0; k < screens.size(); ++k) {
        const std::vector<Rect> rects = live.update(screens[k]);
        const std::vector<std::uint8_t> whole = wholeRgba(screens[k]);
        const std::vector<std::uint8_t> kept(live.rgba(), live.rgba() + WebPicture::RgbaBytes);
        ASSERT_TRUE(kept == whole) << "screen " << k << ": the kept picture differs from a fresh one";
        std::vector<bool> covered(std::size_t(WebPicture::Width) * WebPicture::Height, false);
        for (const Rect& r : rects) {
            ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= WebPicture::Width &&
                        r.y + r.h <= WebPicture::Height)
                << "screen " << k << ": a rectangle off the picture";
            for (int y = r.y; y < r.y + r.h; ++y)
                for (int x = r.x; x < r.x + r.w; ++x) covered[std::size_t(y) * WebPicture::Width + x] = true;
        }
        std::size_t missed = 0;
        for (std::size_t n = 0; n < covered.size(); ++n)
            for (std::size_t c = 0; c < 4; ++c) missed += !covered[n] && whole[4 * n + c] != before[4 * n + c];
        EXPECT_EQ(missed, 0u) << "screen " << k << ": changed dots outside the rectangles";
        before = whole;
    }
}

TEST(WebPicture, ReportsOnlyTheCellsThatChanged) {
    LivePicture live(font());
    Pc::ScreenSnapshot screen = frame(100);
    EXPECT_EQ(live.update(screen), (std::vector<Rect>{{0, 0, WebPicture::Width, WebPicture::Height}}))
        << "the first screen is drawn whole";
    EXPECT_EQ(live.update(screen), std::vector<Rect>{}) << "the same screen again: nothing";
    // Cells 10 and 12 of row 3 (one unchanged cell between: one run), cell 40 of the same row, and the last.
    for (int cell : {3 * 80 + 10, 3 * 80 + 12, 3 * 80 + 40, 49 * 80 + 79}) screen.cells[std::size_t(2 * cell)] ^= 1;
    EXPECT_EQ(live.update(screen), (std::vector<Rect>{{90, 24, 27, 8}, {360, 24, 9, 8}, {711, 392, 9, 8}}));
}

}  // namespace
