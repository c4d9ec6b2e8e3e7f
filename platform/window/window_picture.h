// The window's picture: the pixel function's dots, kept up to date cell by cell (TextPixels::LivePicture),
// scaled for the window as it is shown there: prescaled by whole factors (nearest), then one linear step into
// the letterboxed area. The prescale keeps every dot the same size before the one smooth step, so the shade
// areas show no moire at any window size.
//
// Free of SDL: the window display hands the scaler its pixel memory; the tests compare it with their model.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc/live_picture.h"
#include "platform/pc/text_pixels.h"

namespace WindowPicture {

// A rectangle of dots of the picture, or of pixels of the window's area.
using Rect = TextPixels::Rect;

// The 4:3 area of a width x height window that the picture fills, centred: the PC's monitor's shape, black
// bars around it.
Rect letterbox(int width, int height);

// The picture the scaler is given, and the rectangles of dots that changed in it.
using LivePicture = TextPixels::LivePicture;

// Where each colour channel sits in a 32-bit pixel, and the bits set in every pixel (an opaque alpha).
struct PixelLayout {
    int redShift = 16, greenShift = 8, blueShift = 0;
    std::uint32_t always = 0xFF000000u;
    bool operator==(const PixelLayout&) const = default;
};

// The picture scaled for a letterboxed area of width x height pixels: prescaled by the smallest whole
// factors that reach the area (at most 8), then sampled linearly at each pixel's centre, so that the
// final step only ever shrinks a little and blurs no more than a pixel at a dot's edge.
class Scaler {
public:
    // Also chooses the loops: eight pixels at a time (AVX2) where TextPixels::wideLoops() says so, or every
    // processor's own (the same pixels).
    void setSize(int width, int height);

    // The area's pixels whose colour comes from any dot of `dots`; empty (w or h 0) when none does.
    Rect affected(const Rect& dots) const;
    // The same for each rectangle of `dots` (as LivePicture::update gives them), into `pixels`, the empty
    // ones left out and those on the same rows a little apart joined (with the pixels between them); or, when
    // together they would cover more than a third of the area, the whole area alone:
    // one rectangle is drawn sooner than many that cover a third as much, each dot row sampled once for all
    // and the shade glyphs' rows repeating (the rectangles' rows each start their own samples).
    void affected(const std::vector<Rect>& dots, std::vector<Rect>& pixels) const;
    // Writes the area's pixels in `pixels` (area coordinates) from `picture`, and maybe up to seven more of the
    // area's either side on the same rows (with what they show, as `picture` has them). `area` is the area's
    // top-left pixel in memory, `pitch` the bytes from one row to the next; each pixel 32 bits in `layout`. With
    // `sameRows` (LivePicture::sameRows() of the picture), a dot row whose dots are those of an earlier one is
    // sampled as that one, not compared with the rows sampled lately.
    void draw(const TextPixels::Picture& picture, const Rect& pixels, std::uint8_t* area, int pitch,
              const PixelLayout& layout, const std::int16_t* sameRows = nullptr);
    // The same from the screen itself, not from its picture: each dot row drawn by the pixel function as it is
    // sampled (TextPixels::renderSnapshotRow), for a display that keeps no picture (a LivePicture not drawn).
    // The same pixels; the 864,000 bytes of a picture are neither written nor read again for each frame.
    void draw(const Pc::ScreenSnapshot& screen, const TextPixels::CodePageFont& font, const Rect& pixels,
              std::uint8_t* area, int pitch, const PixelLayout& layout, const std::int16_t* sameRows = nullptr);

    // Each eight pixel columns from a multiple of eight whose dots lie among eight neighbours: the first of
    // those (-1 for others), each column's two dots among them, and its weight (up to 256) once for each byte of
    // it, in the order AVX2 widens the bytes of eight pixels: pixels 0, 1, 4, 5, then 2, 3, 6, 7. A
    // processor with AVX2 picks them out and mixes them eight columns at a time (the implementation's).
    struct Group {
        std::int32_t base = -1;
        std::int32_t first[8], second[8];
        std::uint16_t low[16], high[16];
    };

private:
    // For one pixel column (or row): the dot it is sampled nearest to, and the weight (of 256) of the next
    // dot; 0 when the sample falls inside the dot.
    struct Sample {
        std::int16_t dot;
        std::uint16_t weight;
    };
    static void sampleAxis(int pixels, int dots, std::vector<Sample>& samples, std::vector<int>& first,
                           std::vector<int>& last);
    // Where the dots come from: a picture, or a screen whose rows are drawn as they are needed.
    struct Dots {
        const TextPixels::Picture* picture;
        const Pc::ScreenSnapshot* screen;
        const TextPixels::CodePageFont* font;
    };
    void drawFrom(const Dots& dots, const Rect& pixels, std::uint8_t* area, int pitch, const PixelLayout& layout,
                  const std::int16_t* sameRows);
    template <bool Plain>
    void drawIn(const Dots& dots, const Rect& pixels, std::uint8_t* area, int pitch, const PixelLayout& layout,
                const std::int16_t* sameRows);
    // The pixel columns [from, to) widened to the multiples of eight the loops eight pixels wide sample.
    void widen(int& from, int& to) const;
    // Dot row `row`, at least the dots that pixel columns [from, to) (widened) sample: the picture's row, or
    // the screen's drawn into row_ (valid until the next call).
    const std::uint8_t* dotRow(const Dots& dots, int row, int from, int to);
    // Dot row `dots` (as dotRow gives it) sampled across pixel columns [from, to) (and maybe a few either
    // side), in the layout, into `line` (a whole row of the area).
    template <bool Plain>
    void across(const std::uint8_t* dots, int from, int to, std::uint32_t* line, const PixelLayout& layout);
    // The same, from the rows sampled lately where one had the same dots: the shade glyphs repeat every other
    // dot row, and most rows of the show are made of them. Valid until the next call but one.
    template <bool Plain>
    const std::uint32_t* sampled(const Dots& dots, int row, int from, int to, const PixelLayout& layout);

    int width_ = 0, height_ = 0;
    std::vector<Sample> columns_, rows_;
    // For each pixel column, the two dots it mixes (the same one twice inside a dot) and the second's weight.
    std::vector<std::int32_t> firstDot_, secondDot_;
    std::vector<std::uint32_t> columnWeight_;
    std::vector<Group> groups_;
    bool wide_ = false;
    // The pixels that depend on dot d: the first is first[d], the last last[d] (first > last: none).
    std::vector<int> firstColumn_, lastColumn_, firstRow_, lastRow_;
    std::array<std::uint32_t, TextPixels::Width> dots_{};    // one dot row in the layout
    std::array<std::uint8_t, TextPixels::Width * 3> row_{};  // one dot row of a screen, as a picture holds it
    // Dot rows sampled across lately, each with the dots it was sampled from, in the layout they were
    // sampled for.
    struct SampledRow {
        int from = 0, to = 0;               // the pixel columns sampled, indexed as in the area
        std::vector<std::uint8_t> source;   // the dots they come from, as the picture held them
        std::vector<std::uint32_t> pixels;  // width_ of them
        std::uint64_t lastUse = 0;
    };
    std::array<SampledRow, 4> sampledRows_;
    PixelLayout sampledLayout_;
    std::uint64_t uses_ = 0;
};

}  // namespace WindowPicture
