// The screen's picture as a video frame: the pixel function's 720 x 400 dots in the shape of the PC's 4:3
// monitor, as Y'CbCr 4:2:0 (BT.709, limited range), which every player and encoder takes.
//
// Two shapes. Doubled: each dot becomes 2 x 2 pixels, 1440 x 800 with pixels 20:27 (wide:tall) recorded in
// the file; every 2 x 2 block of luma is one dot, so the 4:2:0 colour planes hold exactly one sample per dot
// and lose nothing at the cell edges. Square: 1440 x 1080 square pixels for players that ignore the pixel
// shape; each dot is 2 pixels wide and 2 or 3 tall, and a colour sample that straddles two rows of dots is
// their mean.
//
// Pictures (stills and the animated kinds) keep the dots' own colours instead: see PictureShape.
#pragma once

#include <cstdint>
#include <memory>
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

// The dot row that row `y` of a picture `height` rows tall shows, and the dot column that column `x` of one
// `width` wide shows: every shape is the dots stretched by whole rows and columns, never blended.
constexpr int sourceRow(int y, int height) { return y * TextPixels::Height / height; }
constexpr int sourceColumn(int x, int width) { return x * TextPixels::Width / width; }
// The dot row that output row `y` of the square video shape shows.
constexpr int squareSourceRow(int y) { return sourceRow(y, frameSize(Shape::Square).height); }

// ---- Pictures in the dots' own colours: stills and the animated kinds (GIF, WebP, APNG) ----

// Their shape: the dots at `scale` (1 or 2), 720 x 400 times the scale with pixels 20:27 (wide:tall), or with
// square pixels 720 x 540 times the scale, each dot `scale` pixels wide and, row by row, one or two (two or
// three) tall.
struct PictureShape {
    int scale = 1;
    bool square = false;
    friend constexpr bool operator==(PictureShape, PictureShape) = default;
};

constexpr FrameSize pictureSize(PictureShape shape) {
    return shape.square ? FrameSize{720 * shape.scale, 540 * shape.scale, 1, 1}
                        : FrameSize{TextPixels::Width * shape.scale, TextPixels::Height * shape.scale, 20, 27};
}

// The picture's pixels as numbers of Pc::Palette's colours, one byte each, rows packed. `dots` must hold only
// the 16 colours of the palette (the pixel function's output does).
void paletteIndices(const TextPixels::Picture& dots, PictureShape shape, std::vector<std::uint8_t>& indices);
// The picture's pixels as RGB, three bytes each.
std::vector<std::uint8_t> pictureRgb(const TextPixels::Picture& dots, PictureShape shape);

// One frame as the video writers take it: the dots, and their Y'CbCr in the videos' shape, converted the
// first time a writer asks for them and kept until the dots are drawn anew, so that several videos of a run
// convert each picture once.
class FramePicture {
public:
    explicit FramePicture(Shape shape) : shape_(shape), dots_(std::make_unique<TextPixels::Picture>()) {}

    // The dots, to be drawn anew: their conversion is forgotten.
    TextPixels::Picture& redraw() {
        converted_ = false;
        return *dots_;
    }
    const TextPixels::Picture& dots() const { return *dots_; }
    const YuvFrame& yuv() const {
        if (!converted_) toYuv(*dots_, shape_, yuv_);
        converted_ = true;
        return yuv_;
    }

private:
    Shape shape_;
    std::unique_ptr<TextPixels::Picture> dots_;
    mutable YuvFrame yuv_;
    mutable bool converted_ = false;
};

}  // namespace Recording
