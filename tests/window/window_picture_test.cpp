// The window's picture without a window: scaled, it is the tests' model of the window at any size; and drawing
// only what changed leaves the same pixels as drawing everything.
#include "platform/window/window_picture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/picture_screens.h"
#include "window_model.h"

namespace {

using PictureScreens::font;
using PictureScreens::frame;
using PictureScreens::textScreen;
using WindowPicture::LivePicture;
using WindowPicture::Rect;
using WindowPicture::Scaler;

// The area's pixels as 0xRRGGBB, drawn by `scaler` from `picture` where `rects` say (all for none).
struct Canvas {
    int width, height;
    std::vector<std::uint32_t> pixels;
    Canvas(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h, 0x123456) {}
    std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(pixels.data()); }
    void draw(Scaler& scaler, const TextPixels::Picture& picture, const Rect& r,
              const std::int16_t* sameRows = nullptr) {
        scaler.draw(picture, r, data(), width * 4, WindowPicture::PixelLayout{16, 8, 0, 0}, sameRows);
    }
};

// Windows whose letterboxed areas are: smaller than the picture, just over it, twice its height (rows that fall
// on a dot's edge), the window tests' 1000 x 600 window's, the default window's on a 1280 x 1024 desktop,
// twice its width (a full HD screen's).
const std::vector<std::pair<int, int>>& windows() {
    static const std::vector<std::pair<int, int>> w = {{480, 360},  {724, 543},  {1067, 800},
                                                       {1000, 600}, {1088, 870}, {1920, 1080}};
    return w;
}

TEST(WindowPicture, ScalesAsTheModelOfTheWindowAtEverySize) {
    for (const Pc::ScreenSnapshot& screen : {frame(100), textScreen(2, 7)}) {
        LivePicture live(font());
        live.update(screen);
        for (const auto& [width, height] : windows()) {
            WindowModel::Area area;
            const XSession::Rgb8Picture model = WindowModel::expectedWindow(live.picture(), width, height, area);
            Scaler scaler;
            scaler.setSize(area.w, area.h);
            Canvas canvas(area.w, area.h);
            canvas.draw(scaler, live.picture(), {0, 0, area.w, area.h});
            int worst = 0;
            for (int y = 0; y < area.h; ++y)
                for (int x = 0; x < area.w; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const int ours = int(canvas.pixels[std::size_t(y) * area.w + x] >> (16 - 8 * c) & 0xFF);
                        const int theirs = model.rgb[((std::size_t(area.y + y) * width) + area.x + x) * 3 + c];
                        worst = std::max(worst, std::abs(ours - theirs));
                    }
            // Weights in 256ths, rounded across and again down, against the model's exact ones.
            EXPECT_LE(worst, 2) << area.w << " x " << area.h << ", " << screen.rows << " rows";
        }
    }
}

TEST(WindowPicture, DrawingOnlyWhatChangedLeavesWhatDrawingEverythingWould) {
    // Each screen over the one before: the demo's frames, made-up screens, the cursor moving, showing and
    // hiding, the rows changing.
    const std::vector<Pc::ScreenSnapshot> screens = PictureScreens::sequence();
    for (const auto& [width, height] : windows()) {
        const int w = WindowModel::letterbox(width, height).w, h = WindowModel::letterbox(width, height).h;
        LivePicture live(font()), undrawn(font(), false);
        Scaler scaler, fromScreen;
        scaler.setSize(w, h);
        fromScreen.setSize(w, h);
        Canvas kept(w, h), drawnByRows(w, h);
        std::vector<Rect> rects;
        for (std::size_t k = 0; k < screens.size(); ++k) {
            // Each rectangle on its own, or the whole area when they cover more than a third of it, as the
            // window draws them: the rows that repeat one above sampled as that one. And the same from a kept
            // picture that is not drawn, each dot row drawn from its screen as it is sampled.
            scaler.affected(live.update(screens[k]), rects);
            for (const Rect& pixels : rects) kept.draw(scaler, live.picture(), pixels, live.sameRows().data());
            fromScreen.affected(undrawn.update(screens[k]), rects);
            for (const Rect& pixels : rects)
                fromScreen.draw(undrawn.screen(), font(), pixels, drawnByRows.data(), w * 4,
                                WindowPicture::PixelLayout{16, 8, 0, 0}, undrawn.sameRows().data());

            auto fresh = std::make_unique<TextPixels::Picture>();
            TextPixels::renderSnapshot(screens[k], font(), *fresh);

            Canvas whole(w, h);
            Scaler fromDots;
            fromDots.setSize(w, h);
            whole.draw(fromDots, *fresh, {0, 0, w, h});
            std::size_t differing = 0;
            std::size_t differingByRows = 0;
            for (std::size_t n = 0; n < whole.pixels.size(); ++n) {
                differing += kept.pixels[n] != whole.pixels[n];
                differingByRows += drawnByRows.pixels[n] != whole.pixels[n];
            }
            ASSERT_EQ(differing, 0u) << "screen " << k << " at " << w << " x " << h;
            ASSERT_EQ(differingByRows, 0u) << "screen " << k << " at " << w << " x " << h << ", drawn from the screen";
        }
    }
}

TEST(WindowPicture, EveryProcessorsLoopsAndEveryLayoutDrawTheSamePixels) {
    // The loops eight pixels wide against the ones every processor has, in the layout the tests' model reads
    // and with red and blue the other way round and an opaque alpha: whole, from an odd column on, and short
    // rows (drawn from the multiples of eight columns around them) from an odd column and at the right edge.
    // Only the rectangle's pixels count: the short rows' columns either side may be written too.
    LivePicture live(font());
    live.update(frame(700));
    const Pc::ScreenSnapshot screen = frame(700);
    const WindowPicture::PixelLayout plain{16, 8, 0, 0}, swapped{0, 8, 16, 0xFF000000u};
    for (const auto& [width, height] : windows()) {
        const int w = WindowModel::letterbox(width, height).w, h = WindowModel::letterbox(width, height).h;
        for (const Rect& r :
             {Rect{0, 0, w, h}, Rect{13, 5, w / 2, h / 3}, Rect{13, 5, 21, 9}, Rect{w - 19, h - 7, 19, 7}}) {
            std::vector<std::vector<std::uint32_t>> drawn;
            // From the picture and from the screen (its dot rows drawn as they are sampled, the pixel function's
            // loops as wide as the scaler's).
            for (const bool wide : {true, false})
                for (const bool fromScreen : {false, true})
                    for (const WindowPicture::PixelLayout& layout : {plain, swapped}) {
                        TextPixels::useWideLoops(wide);
                        Scaler scaler;
                        scaler.setSize(w, h);
                        std::vector<std::uint32_t> pixels(std::size_t(w) * h, 0);
                        auto* area = reinterpret_cast<std::uint8_t*>(pixels.data());
                        if (fromScreen) scaler.draw(screen, font(), r, area, w * 4, layout);
                        else scaler.draw(live.picture(), r, area, w * 4, layout);
                        TextPixels::useWideLoops(true);
                        // Back in the plain layout, the alpha left out.
                        if (layout == swapped)
                            for (std::uint32_t& p : pixels)
                                if (p)
                                    p = (p & 0x00FF00) | (p >> 16 & 0xFF) | (p & 0xFF) << 16 |
                                        ((p & 0xFF000000u) ^ 0xFF000000u);
                        drawn.push_back(std::move(pixels));
                    }
            const auto inside = [&](const std::vector<std::uint32_t>& pixels) {
                std::vector<std::uint32_t> kept;
                for (int y = r.y; y < r.y + r.h; ++y)
                    kept.insert(kept.end(), pixels.begin() + std::ptrdiff_t(y) * w + r.x,
                                pixels.begin() + std::ptrdiff_t(y) * w + r.x + r.w);
                return kept;
            };
            for (std::size_t k = 1; k < drawn.size(); ++k)
                EXPECT_TRUE(inside(drawn[k]) == inside(drawn[0]))
                    << w << " x " << h << ", drawing " << k << " from column " << r.x << ", " << r.w << " wide";
        }
    }
}

}  // namespace
