// The page's picture without a page: kept up to date cell by cell it is the pixel function's picture of the
// screen, and the rectangles it reports hold every dot that changed.
#include "platform/web/web_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// The two steps done one after the other, in floating point: the picture prescaled by whole factors
// (nearest), then sampled bilinearly into `w` x `h` with dot centres matched.
std::vector<std::uint8_t> twoSteps(const std::vector<std::uint8_t>& rgba, int w, int h) {
    const int W = WebPicture::Width, H = WebPicture::Height;
    const int kx = std::clamp((w + W - 1) / W, 1, 8), ky = std::clamp((h + H - 1) / H, 1, 8);
    const int pw = W * kx, ph = H * ky;
    auto prescaled = [&](int x, int y, int c) { return double(rgba[(std::size_t(y / ky) * W + x / kx) * 4 + c]); };
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const double sy = std::max(0.0, (y + 0.5) * ph / h - 0.5);
        const int y0 = std::min(int(sy), ph - 1), y1 = std::min(y0 + 1, ph - 1);
        for (int x = 0; x < w; ++x) {
            const double sx = std::max(0.0, (x + 0.5) * pw / w - 0.5);
            const int x0 = std::min(int(sx), pw - 1), x1 = std::min(x0 + 1, pw - 1);
            const double fx = sx - x0, fy = sy - y0;
            for (int c = 0; c < 4; ++c) {
                const double top = prescaled(x0, y0, c) * (1 - fx) + prescaled(x1, y0, c) * fx;
                const double bottom = prescaled(x0, y1, c) * (1 - fx) + prescaled(x1, y1, c) * fx;
                out[(std::size_t(y) * w + x) * 4 + c] = std::uint8_t(std::lround(top * (1 - fy) + bottom * fy));
            }
        }
    }
    return out;
}

TEST(ScaledPicture, IsThePicturePrescaledThenSmoothedAtEverySize) {
    const std::vector<std::uint8_t> plasma = wholeRgba(frame(100)), text = wholeRgba(textScreen(2, 7));
    struct Size {
        int w, h;
    };
    // The picture's own size, the benchmark's screen, odd sizes, smaller than the picture, a 3 x prescale
    // and a 4K screen's area (4 x 6).
    for (const Size size :
         {Size{720, 400}, Size{960, 720}, Size{723, 541}, Size{300, 200}, Size{1600, 1200}, Size{2880, 2160}}) {
        for (const auto* picture : {&plasma, &text}) {
            WebPicture::ScaledPicture scaled;
            scaled.resize(size.w, size.h);
            EXPECT_EQ(scaled.update(picture->data()), (WebPicture::ScaledPicture::Rows{0, size.h}));
            const std::vector<std::uint8_t> want = twoSteps(*picture, size.w, size.h);
            int worst = 0;
            for (std::size_t n = 0; n < want.size(); ++n)
                worst = std::max(worst, std::abs(int(scaled.rgba()[n]) - int(want[n])));
            EXPECT_LE(worst, 1) << size.w << " x " << size.h << ": a channel off by " << worst;
        }
    }
}

TEST(ScaledPicture, KeptUpToDateItIsTheWholePictureScaledAndItsRowsHoldEveryChange) {
    const int w = 960, h = 720;
    WebPicture::ScaledPicture kept;
    kept.resize(w, h);
    std::vector<std::uint8_t> before(std::size_t(w) * h * 4, 0);
    // Plasma frames, one into the tunnel, the same again, a text screen, one changed dot in the last row.
    std::vector<std::vector<std::uint8_t>> pictures;
    for (std::size_t k : {99, 100, 101, 300, 300}) pictures.push_back(wholeRgba(frame(k)));
    pictures.push_back(wholeRgba(textScreen(2, 7)));
    pictures.push_back(pictures.back());
    pictures.back()[(399 * 720 + 719) * 4] ^= 0x80;
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        const WebPicture::ScaledPicture::Rows rows = kept.update(pictures[k].data());
        WebPicture::ScaledPicture fresh;
        fresh.resize(w, h);
        fresh.update(pictures[k].data());
        const std::vector<std::uint8_t> now(kept.rgba(), kept.rgba() + before.size());
        ASSERT_TRUE(std::equal(now.begin(), now.end(), fresh.rgba()))
            << "picture " << k << ": differs from a fresh one";
        for (int y = 0; y < h; ++y) {
            const bool changed =
                !std::equal(now.begin() + std::ptrdiff_t(y) * w * 4, now.begin() + std::ptrdiff_t(y + 1) * w * 4,
                            before.begin() + std::ptrdiff_t(y) * w * 4);
            if (changed) {
                ASSERT_TRUE(y >= rows.first && y < rows.last) << "picture " << k << ": row " << y << " changed";
            }
        }
        before = now;
    }
    EXPECT_TRUE(kept.update(pictures.back().data()).empty()) << "the same picture again changes nothing";
    const auto last = kept.update(pictures[pictures.size() - 2].data());
    EXPECT_EQ(last.last, h) << "the last row of dots changes only the last rows";
    EXPECT_GT(last.first, h - 4);
}

}  // namespace
