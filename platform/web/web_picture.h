// The page's picture: the pixel function's dots as the canvas takes them (RGBA), kept up to date cell by
// cell as the window's picture is, and the rectangles of dots that changed with each screen: a screen that
// changed nothing is not put on the canvas again.
//
// Pure and free of Emscripten, so it is built and tested natively too.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/pc/code_page_font.h"
#include "platform/pc/live_picture.h"
#include "platform/pc/screen_snapshot.h"
#include "platform/pc/text_pixels.h"

namespace WebPicture {

inline constexpr int Width = TextPixels::Width;
inline constexpr int Height = TextPixels::Height;
inline constexpr std::size_t RgbaBytes = std::size_t(Width) * Height * 4;

// A rectangle of dots.
using Rect = TextPixels::Rect;

// The kept picture (TextPixels::LivePicture) with a copy of it as the canvas takes it.
class LivePicture {
public:
    // `font` outlives the picture.
    explicit LivePicture(const TextPixels::CodePageFont& font);

    // Brings the picture up to `screen` as TextPixels::LivePicture::update does, and returns the same
    // rectangles; the whole picture stays in rgba().
    const std::vector<Rect>& update(const Pc::ScreenSnapshot& screen);
    // Width x Height dots, four bytes each (red, green, blue, 255), row by row.
    const std::uint8_t* rgba() const { return rgba_.data(); }

private:
    void copyOut(const Rect& dots);

    TextPixels::LivePicture live_;
    std::vector<std::uint8_t> rgba_;
};

// The picture as the page shows it in an area of `width` x `height` dots: prescaled by whole factors without
// smoothing (to the smallest multiple at least as large as the area, at most 8), then smoothed (bilinear,
// dot centres matched) into the area, as the window scales it. Both steps are done at once, from the
// picture's own dots: each dot of the area mixes at most two rows by two columns of them. Kept up to date
// from the rows of the picture that changed.
class ScaledPicture {
public:
    static constexpr int MaxPrescale = 8;

    // An area of `width` x `height` dots (each at least 1); everything is scaled again at the next update.
    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // The rows [first, last) of the area that changed.
    struct Rows {
        int first = 0, last = 0;
        bool empty() const { return first >= last; }
        bool operator==(const Rows&) const = default;
    };
    // Brings the area up to `picture` (Width x Height dots, RGBA as LivePicture keeps them): the rows of the
    // area that depend on rows of the picture that differ from the last one given, or all of them after a
    // resize. Returns those rows.
    Rows update(const std::uint8_t* picture);
    // width() x height() dots, four bytes each, row by row.
    const std::uint8_t* rgba() const { return reinterpret_cast<const std::uint8_t*>(area_.data()); }

private:
    // Where each dot of the area samples the picture along one axis: two of the picture's dots and the
    // second one's weight in 256ths.
    struct Tap {
        int first = 0, second = 0;
        std::uint32_t weight = 0;
    };
    static std::vector<Tap> taps(int size, int pictureSize);
    // The columns' weights, each four times (one for each channel), for mixing four dots at once.
    std::vector<std::uint16_t> columnWeights_;
    // For each four columns whose dots all lie among four neighbours of the picture, the first of those (-1
    // for others), and where the columns' first and second dots are among the neighbours' bytes.
    std::vector<int> groupStart_;
    std::vector<std::uint8_t> groupBytes_;
    // Row `row` of the picture smoothed across into line buffer `slot`.
    void across(int row, int slot);

    int width_ = 0, height_ = 0;
    std::vector<Tap> columns_, rows_;
    std::vector<std::uint32_t> area_;
    std::vector<std::uint32_t> last_;  // the picture last given
    bool valid_ = false;
    std::vector<std::uint32_t> lines_[2];
    int lineRow_[2] = {-1, -1};
};

}  // namespace WebPicture
