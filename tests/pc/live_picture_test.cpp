// The kept picture: after each screen it is the pixel function's picture of that screen, and the rectangles
// it reports hold every dot that changed and no cell that did not.
#include "platform/pc/live_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tests/support/picture_screens.h"

namespace {

using PictureScreens::font;
using PictureScreens::frame;
using TextPixels::LivePicture;
using TextPixels::Rect;

TEST(LivePicture, KeptUpToDateItIsTheWholePictureAndItsRectanglesHoldEveryChange) {
    const std::vector<Pc::ScreenSnapshot> screens = PictureScreens::sequence();
    LivePicture live(font());
    auto before = std::make_unique<TextPixels::Picture>();
    before->fill(0);
    for (std::size_t k = 0; k < screens.size(); ++k) {
        const std::vector<Rect> rects = live.update(screens[k]);
        auto whole = std::make_unique<TextPixels::Picture>();
        TextPixels::renderSnapshot(screens[k], font(), *whole);
        ASSERT_TRUE(live.picture() == *whole) << "screen " << k << ": the kept picture differs from a fresh one";
        // The rows it calls the same as an earlier one are: in the same row of cells, dot for dot.
        const int lines = TextPixels::cellHeight(screens[k].rows);
        for (int y = 0; y < TextPixels::Height; ++y) {
            const int same = live.sameRows()[std::size_t(y)];
            ASSERT_TRUE(same <= y && same / lines == y / lines) << "screen " << k << ", dot row " << y << ": " << same;
            const auto row = [&](int r) { return whole->begin() + std::ptrdiff_t(r) * TextPixels::Width * 3; };
            ASSERT_TRUE(std::equal(row(y), row(y + 1), row(same)))
                << "screen " << k << ", dot rows " << y << ", " << same;
        }
        std::vector<bool> covered(std::size_t(TextPixels::Width) * TextPixels::Height, false);
        for (const Rect& r : rects) {
            ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= TextPixels::Width &&
                        r.y + r.h <= TextPixels::Height)
                << "screen " << k << ": a rectangle off the picture";
            for (int y = r.y; y < r.y + r.h; ++y)
                for (int x = r.x; x < r.x + r.w; ++x) covered[std::size_t(y) * TextPixels::Width + x] = true;
        }
        std::size_t missed = 0;
        for (std::size_t n = 0; n < covered.size(); ++n)
            for (std::size_t c = 0; c < 3; ++c) missed += !covered[n] && (*whole)[3 * n + c] != (*before)[3 * n + c];
        EXPECT_EQ(missed, 0u) << "screen " << k << ": changed dots outside the rectangles";
        before = std::move(whole);
    }
}

TEST(LivePicture, ReportsOnlyTheCellsThatChanged) {
    LivePicture live(font());
    Pc::ScreenSnapshot screen = frame(100);
    EXPECT_EQ(live.update(screen), (std::vector<Rect>{{0, 0, TextPixels::Width, TextPixels::Height}}))
        << "the first screen is drawn whole";
    EXPECT_EQ(live.update(screen), std::vector<Rect>{}) << "the same screen again: nothing";
    // Cells 10 and 12 of row 3 (one unchanged cell between: one run), cell 40 of the same row, and the last.
    for (int cell : {3 * 80 + 10, 3 * 80 + 12, 3 * 80 + 40, 49 * 80 + 79}) screen.cells[std::size_t(2 * cell)] ^= 1;
    EXPECT_EQ(live.update(screen), (std::vector<Rect>{{90, 24, 27, 8}, {360, 24, 9, 8}, {711, 392, 9, 8}}));
}

// A screen the pixel function cannot draw is refused before anything is worked out from its rows, whether the
// picture is kept or not; what was shown stays.
TEST(LivePicture, AScreenOfOtherThan25Or50RowsIsRefused) {
    for (const bool drawn : {true, false}) {
        LivePicture live(font(), drawn);
        Pc::ScreenSnapshot screen = frame(100);
        live.update(screen);
        for (const int rows : {0, 30, 51, -1}) {
            Pc::ScreenSnapshot bad = screen;
            bad.rows = rows;
            EXPECT_THROW(live.update(bad), std::invalid_argument) << rows << " rows, drawn " << drawn;
        }
        EXPECT_EQ(live.update(screen), std::vector<Rect>{}) << "the last screen shown is still the one kept";
    }
}

}  // namespace
