// The screen's picture as a video frame: the pixel function's 720 x 400 dots in the shape of the PC's 4:3
// monitor, as Y'CbCr 4:2:0 (BT.709, limited range), which every player and encoder takes.
//
// Two shapes. Doubled: each dot becomes 2 x 2 pixels, 1440 x 800 with pixels 20:27 (wide:tall) recorded in
// the file; every 2 x 2 block of luma is one dot, so the 4:2:0 colour planes hold exactly one sample per dot
// and lose nothing at the cell edges. Square: 1440 x 1080 square pixels for players that ignore the pixel
// shape; each dot is 2 pixels wide and 2 or 3 tall, and a colour sample that straddles two rows of dots is
// their mean.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/pc/palette.h"
#include "platform/pc/text_pixels.h"

namespace Recording {

enum class Shape { Doubled, Square };

struct FrameSize {
    int width, height;
    int aspectWidth, aspectHeight;  // the pixel's shape, wide:tall
};

constexpr FrameSize frameSize(Shape shape) {
    return shape == Shape::Doubled ? FrameSize{1440, 800, 20, 27} : FrameSize{1440, 1080, 1, 1};
}

// The values of one colour: Y' 16..235, Cb and Cr 16..240.
struct Ycc {
    std::uint8_t y, cb, cr;
    friend constexpr bool operator==(Ycc, Ycc) = default;
};

// BT.709 with limited range, rounded.
Ycc toYcc(Pc::Rgb colour);

// One frame: the Y' plane (width x height), then Cb, then Cr (width/2 x height/2 each), rows packed: the
// layout a YUV4MPEG2 frame has.
struct YuvFrame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> data;

    std::span<const std::uint8_t> y() const { return {data.data(), std::size_t(width) * height}; }
    std::span<const std::uint8_t> cb() const { return {data.data() + y().size(), chromaSize()}; }
    std::span<const std::uint8_t> cr() const { return {data.data() + y().size() + chromaSize(), chromaSize()}; }
    std::size_t chromaSize() const { return std::size_t(width / 2) * (height / 2); }
};

// `picture` must hold only the 16 colours of the palette (the pixel function's output does).
void toYuv(const TextPixels::Picture& picture, Shape shape, YuvFrame& frame);

// The picture with square pixels, 1440 x 1080 RGB: the square shape's dots, for stills.
std::vector<std::uint8_t> squarePicture(const TextPixels::Picture& picture);

// The dot row that output row `y` of the square shape shows.
constexpr int squareSourceRow(int y) { return y * TextPixels::Height / frameSize(Shape::Square).height; }

}  // namespace Recording
