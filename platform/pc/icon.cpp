// Drawing kebabia's icon in its two designs.
#include "platform/pc/icon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/pc/text_pixels.h"

namespace Icon {
namespace {

constexpr int Cells = Dots / 8;
constexpr std::uint8_t LightShade = 0xB0;
// Fire colours, light shade on red or black: cooler towards the top, as the fire burns upwards.
constexpr std::uint8_t FireCells[Cells][Cells] = {
    {0x04, 0x0C, 0x04, 0x04},
    {0x4C, 0x04, 0x4C, 0x0C},
    {0x4E, 0x4C, 0x4E, 0x4C},
    {0x7E, 0x4E, 0x7E, 0x4E},
};
constexpr std::uint8_t Letter = 'k', LetterColour = 0x0F, ShadowColour = 0x00, SmallBackground = 0x04;
constexpr int LetterScale = 2, LetterX = 9, LetterY = 8;  // the letter's top-left dot, at twice its size

// The large design at `size` pixels: each pixel the average of the dots it covers, so whole multiples of the
// design's size keep every dot a square block, and the sizes between blend only at the blocks' edges.
Pixels scaled(const Pixels& dots, int size) {
    Pixels out;
    out.reserve(std::size_t(size) * size);
    const double step = double(Dots) / size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double sum[3] = {0, 0, 0}, area = 0;
            const double x0 = x * step, x1 = x0 + step, y0 = y * step, y1 = y0 + step;
            for (int dy = int(y0); dy < Dots && dy < y1; ++dy)
                for (int dx = int(x0); dx < Dots && dx < x1; ++dx) {
                    const double w = (std::min<double>(dx + 1, x1) - std::max<double>(dx, x0)) *
                                     (std::min<double>(dy + 1, y1) - std::max<double>(dy, y0));
                    const Pc::Rgb dot = dots[std::size_t(dy * Dots + dx)];
                    sum[0] += w * dot.r, sum[1] += w * dot.g, sum[2] += w * dot.b;
                    area += w;
                }
            auto channel = [&](int i) { return std::uint8_t(std::lround(sum[i] / area)); };
            out.push_back({channel(0), channel(1), channel(2)});
        }
    return out;
}

// The one-cell design: the 8 x 8 glyph (already bold: its strokes are two dots wide), every dot a square of
// size / 8 pixels, the letter's own dots centred in the icon, and a one-pixel shadow below and to its right.
Pixels smallDesign(const TextPixels::CodePageFont& font, int size) {
    const TextPixels::Glyph8& glyph = font.small[Letter];
    int left = 8, right = -1, top = 8, bottom = -1;  // the glyph's lit dots
    for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx)
            if (glyph[std::size_t(gy)] & (0x80 >> gx))
                left = std::min(left, gx), right = std::max(right, gx), top = std::min(top, gy),
                bottom = std::max(bottom, gy);
    const int dot = size / 8;
    const int x0 = (size - (right - left + 1) * dot) / 2 - left * dot,
              y0 = (size - (bottom - top + 1) * dot) / 2 - top * dot;
    auto letterAt = [&](int x, int y) {
        if (x < x0 || y < y0) return false;
        const int gx = (x - x0) / dot, gy = (y - y0) / dot;
        return gx < 8 && gy < 8 && (glyph[std::size_t(gy)] & (0x80 >> gx)) != 0;
    };
    Pixels out(std::size_t(size) * size, Pc::Palette[SmallBackground]);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            if (letterAt(x, y)) out[std::size_t(y * size + x)] = Pc::Palette[LetterColour];
            else if (letterAt(x - 1, y - 1) || letterAt(x - 1, y) || letterAt(x, y - 1))
                out[std::size_t(y * size + x)] = Pc::Palette[ShadowColour];
        }
    return out;
}

}  // namespace

Pixels largeDesign(const TextPixels::CodePageFont& font) {
    // The cells on a 50-row screen (8-line cells): the shades in the top-left corner, and the letter beside
    // them, black on grey so that its dots can be told from its background.
    std::vector<std::uint8_t> cells(80 * 50 * 2, 0);
    for (int r = 0; r < Cells; ++r)
        for (int c = 0; c < Cells; ++c) {
            cells[std::size_t(2 * (r * 80 + c))] = LightShade;
            cells[std::size_t(2 * (r * 80 + c) + 1)] = FireCells[r][c];
        }
    cells[2 * Cells] = Letter;
    cells[2 * Cells + 1] = 0x70;
    auto picture = std::make_unique<TextPixels::Picture>();
    TextPixels::renderScreen(cells, 50, font, *picture);

    // A cell is nine dots wide; the ninth is background for these characters and is left out.
    auto cellDot = [&](int column, int x, int y) {
        return TextPixels::pixelAt(*picture, column * TextPixels::CellWidth + x, y);
    };
    auto letterAt = [&](int x, int y) {
        const int gx = (x - LetterX) / LetterScale, gy = (y - LetterY) / LetterScale;
        return x >= LetterX && y >= LetterY && gx < 8 && gy < 8 && cellDot(Cells, gx, gy) == Pc::Palette[0];
    };
    Pixels icon(Dots * Dots);
    for (int y = 0; y < Dots; ++y)
        for (int x = 0; x < Dots; ++x) {
            Pc::Rgb dot = cellDot(x / 8, x % 8, y);
            if (letterAt(x, y)) dot = Pc::Palette[LetterColour];
            else if (letterAt(x - 1, y - 1) || letterAt(x - 1, y) || letterAt(x, y - 1))
                dot = Pc::Palette[ShadowColour];
            icon[std::size_t(y * Dots + x)] = dot;
        }
    return icon;
}

Pixels drawIcon(const TextPixels::CodePageFont& font, int size) {
    if (size < 16 || size > 1024) throw std::invalid_argument(std::to_string(size) + " is not a size from 16 to 1024");
    return size < SmallBelow ? smallDesign(font, size) : scaled(largeDesign(font), size);
}

}  // namespace Icon
