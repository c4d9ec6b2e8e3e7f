// The page's picture without a page: its RGBA copy is the pixel function's picture of each screen, and scaled,
// it is the picture prescaled then smoothed, kept up to date row by row.
#include "platform/web/web_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/support/picture_screens.h"

namespace {

using PictureScreens::font;
using PictureScreens::frame;
using PictureScreens::textScreen;
using WebPicture::LivePicture;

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

TEST(WebPicture, ItsCopyIsTheWholePictureAsTheCanvasTakesIt) {
    const std::vector<Pc::ScreenSnapshot> screens = PictureScreens::sequence();
    LivePicture live(font());
    for (std::size_t k = 0; k < screens.size(); ++k) {
        live.update(screens[k]);
        const std::vector<std::uint8_t> kept(live.rgba(), live.rgba() + WebPicture::RgbaBytes);
        ASSERT_TRUE(kept == wholeRgba(screens[k])) << "screen " << k << ": the copy differs from a fresh picture";
    }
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
