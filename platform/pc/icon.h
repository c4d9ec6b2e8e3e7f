// kebabia's icon, drawn from the show's own glyphs and colours: for the desktop
// (packaging/make_icons.cpp writes its files at build time) and for the window's own (the window display).
//
// Two designs, each for the sizes it reads at:
//   from 32 pixels up, 32 x 32 dots: 4 x 4 cells of the fire's light shade in its colours, and over them the
//     letter the show starts with, twice as large, white with a dark shadow; scaled to the size asked for.
//   below, one cell: the bold k of the 8 x 8 font, white with a dark shadow on the fire's red, each dot a
//     square of whole pixels, so that the letter stays sharp where the shades would only blur.
#pragma once

#include <vector>

#include "platform/pc/code_page_font.h"
#include "platform/pc/palette.h"

namespace Icon {

inline constexpr int Dots = 32;        // the large design's side
inline constexpr int SmallBelow = 32;  // the sizes below it get the one-cell design

using Pixels = std::vector<Pc::Rgb>;  // size x size, row-major

// The large design at its own Dots x Dots dots (the SVG draws it so).
Pixels largeDesign(const TextPixels::CodePageFont& font);

// The icon at `size` x `size` pixels (16 to 1024), in the design for that size. Throws std::invalid_argument
// for another size.
Pixels drawIcon(const TextPixels::CodePageFont& font, int size);

}  // namespace Icon
