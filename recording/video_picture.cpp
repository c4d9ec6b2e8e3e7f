// Dots to Y'CbCr through a table of the palette's colours, and the two frame shapes.
#include "recording/video_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace Recording {
namespace {

using TextPixels::Height;
using TextPixels::Width;

// Every channel of the palette is one of 0x00, 0x55, 0xAA, 0xFF, which its top two bits tell apart: a dot's
// colour is found in a table of 64 without a search.
constexpr int levelOf(std::uint8_t channel) { return channel >> 6; }
// Evaluated at compile time over the whole palette: a channel of 0x60 would have level 1, differ
// from 0x55 and stop the build. Without this, two colours could share a table entry unnoticed.
constexpr bool paletteLevelsDistinct() {
    for (const Pc::Rgb c : Pc::Palette)
        for (const std::uint8_t v : {c.r, c.g, c.b})
            if (v != std::array<std::uint8_t, 4>{0x00, 0x55, 0xAA, 0xFF}[levelOf(v)]) return false;
    return true;
}
static_assert(paletteLevelsDistinct());

// The index is six bits, two each for red, green and blue: AA 55 00 has levels 2, 1, 0 and so
// entry 2 x 16 + 1 x 4 + 0 = 36. All 64 combinations are filled, whether or not the palette has
// them.
struct ColourTable {
    std::array<Ycc, 64> entries;
    ColourTable() {
        constexpr std::uint8_t Levels[4] = {0x00, 0x55, 0xAA, 0xFF};
        for (int i = 0; i < 64; ++i) entries[i] = toYcc({Levels[i >> 4], Levels[(i >> 2) & 3], Levels[i & 3]});
    }
    Ycc operator()(const std::uint8_t* dot) const {
        return entries[levelOf(dot[0]) << 4 | levelOf(dot[1]) << 2 | levelOf(dot[2])];
    }
};

// Built on the first call and shared by every later one, so toYcc's floating-point work is done 64
// times in all for the frames.
const ColourTable& colours() {
    static const ColourTable table;
    return table;
}

// Clamped before the narrowing, which would otherwise wrap a value outside 0..255.
std::uint8_t limited(double value) { return std::uint8_t(std::clamp(std::lround(value), 0L, 255L)); }

// One row of dots as Y' (two pixels a dot) and as Cb and Cr (one sample a dot).
void convertRow(const std::uint8_t* dots, std::uint8_t* luma, std::uint8_t* cb, std::uint8_t* cr) {
    const ColourTable& table = colours();
    for (int x = 0; x < Width; ++x, dots += 3) {
        const Ycc c = table(dots);
        luma[2 * x] = luma[2 * x + 1] = c.y;
        // Null `cb` asks for luma alone, as the square shape does; `cr` is then not touched
        // either.
        if (cb) {
            cb[x] = c.cb;
            cr[x] = c.cr;
        }
    }
}

}  // namespace

// `pb` and `pr` run from -0.5 to 0.5, the divisors being what scales them so. White has y = 1 and
// gives 235, 128, 128; pure blue has y = 0.0722 and pb = 0.5, and gives 32, 240, 118.
Ycc toYcc(Pc::Rgb colour) {
    constexpr double Kr = 0.2126, Kb = 0.0722;
    const double r = colour.r / 255.0, g = colour.g / 255.0, b = colour.b / 255.0;
    const double y = Kr * r + (1.0 - Kr - Kb) * g + Kb * b;
    const double pb = (b - y) / (2.0 * (1.0 - Kb));
    const double pr = (r - y) / (2.0 * (1.0 - Kr));
    return {limited(16.0 + 219.0 * y), limited(128.0 + 224.0 * pb), limited(128.0 + 224.0 * pr)};
}

void toYuv(const TextPixels::Picture& picture, Shape shape, YuvFrame& frame) {
    const FrameSize size = frameSize(shape);
    frame.width = size.width;
    frame.height = size.height;
    // Luma plus two planes of a quarter its size: 1440 x 800 takes 1728000 bytes. A frame used
    // again keeps its storage, and every byte is written below.
    frame.data.resize(std::size_t(size.width) * size.height * 3 / 2);
    std::uint8_t* const luma = frame.data.data();
    std::uint8_t* const cb = luma + std::size_t(size.width) * size.height;
    std::uint8_t* const cr = cb + frame.chromaSize();
    const std::size_t lumaRow = std::size_t(size.width), chromaRow = std::size_t(size.width / 2);
    const std::uint8_t* const dots = picture.data();

    if (shape == Shape::Doubled) {
        for (int y = 0; y < Height; ++y) {
            std::uint8_t* top = luma + 2 * y * lumaRow;
            // The chroma planes are 720 x 400 here, the dots' own size, so dot row y fills chroma
            // row y directly.
            convertRow(dots + std::size_t(y) * Width * 3, top, cb + y * chromaRow, cr + y * chromaRow);
            std::memcpy(top + lumaRow, top, lumaRow);
        }
        return;
    }
    for (int y = 0; y < size.height; ++y) {
        std::uint8_t* row = luma + y * lumaRow;
        const int source = squareSourceRow(y);
        // Output rows 0 to 2 show dot row 0, and 9 and 10 show dot row 3. A repeat is copied from
        // the row above, which is already complete.
        if (y > 0 && squareSourceRow(y - 1) == source) std::memcpy(row, row - lumaRow, lumaRow);
        else convertRow(dots + std::size_t(source) * Width * 3, row, nullptr, nullptr);
    }
    const ColourTable& table = colours();
    // Chroma needs its own pass, since one sample covers two output rows that may show different
    // dot rows: chroma row 1 covers output rows 2 and 3, which show dot rows 0 and 1.
    for (int c = 0; c < size.height / 2; ++c) {
        const std::uint8_t* upper = dots + std::size_t(squareSourceRow(2 * c)) * Width * 3;
        const std::uint8_t* lower = dots + std::size_t(squareSourceRow(2 * c + 1)) * Width * 3;
        for (int x = 0; x < Width; ++x) {
            const Ycc a = table(upper + 3 * x), b = table(lower + 3 * x);
            // The sum is taken as int, so it cannot overflow a byte, and the 1 rounds halves up.
            // Where both rows are the same dot row, (2a + 1) / 2 gives back a exactly.
            cb[c * chromaRow + x] = std::uint8_t((a.cb + b.cb + 1) / 2);
            cr[c * chromaRow + x] = std::uint8_t((a.cr + b.cr + 1) / 2);
        }
    }
}

namespace {

// A dot's colour's number in the palette, from the same 64 levels.
struct PaletteTable {
    // Levels that no palette colour has stay 0 and would read as colour 0, which is why the dots
    // must hold palette colours only.
    std::array<std::uint8_t, 64> entries{};
    PaletteTable() {
        for (std::size_t i = 0; i < Pc::Palette.size(); ++i) {
            const Pc::Rgb c = Pc::Palette[i];
            entries[std::size_t(levelOf(c.r) << 4 | levelOf(c.g) << 2 | levelOf(c.b))] = std::uint8_t(i);
        }
    }
    std::uint8_t operator()(const std::uint8_t* dot) const {
        return entries[std::size_t(levelOf(dot[0]) << 4 | levelOf(dot[1]) << 2 | levelOf(dot[2]))];
    }
};

}  // namespace

void paletteIndices(const TextPixels::Picture& dots, PictureShape shape, std::vector<std::uint8_t>& indices) {
    static const PaletteTable table;
    const FrameSize size = pictureSize(shape);
    indices.resize(std::size_t(size.width) * size.height);
    std::uint8_t* row = indices.data();
    for (int y = 0; y < size.height; ++y, row += size.width) {
        // At scale 1 with square pixels, 540 rows share 400 dot rows: rows 0 to 5 show dot rows 0,
        // 0, 1, 2, 2, 3.
        const int source = sourceRow(y, size.height);
        if (y > 0 && sourceRow(y - 1, size.height) == source) {
            std::memcpy(row, row - size.width, std::size_t(size.width));
            continue;
        }
        const std::uint8_t* from = dots.data() + std::size_t(source) * Width * 3;
        for (int x = 0; x < Width; ++x, from += 3) {
            const std::uint8_t index = table(from);
            // The last dot ends at 719 x scale + scale - 1, the row's last pixel, because both
            // picture shapes are 720 x scale wide.
            for (int s = 0; s < shape.scale; ++s) row[x * shape.scale + s] = index;
        }
    }
}

// Goes through the palette numbers, so a still has the same stretching as the animated kinds that
// use paletteIndices, and its colours are read from the palette itself.
std::vector<std::uint8_t> pictureRgb(const TextPixels::Picture& dots, PictureShape shape) {
    std::vector<std::uint8_t> indices;
    paletteIndices(dots, shape, indices);
    std::vector<std::uint8_t> rgb(indices.size() * 3);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const Pc::Rgb c = Pc::Palette[indices[i]];
        rgb[3 * i] = c.r;
        rgb[3 * i + 1] = c.g;
        rgb[3 * i + 2] = c.b;
    }
    return rgb;
}

}  // namespace Recording
