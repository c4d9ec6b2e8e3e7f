// The colour text screen as dots: cell memory in, the 720 x 400 RGB picture the PC's monitor showed out.
//
// Pure and free of SDL: the window shows this picture, and a video capture can encode the same one.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/pc/code_page_font.h"
#include "platform/pc/palette.h"
#include "platform/pc/screen_snapshot.h"

namespace TextPixels {

inline constexpr int Width = 720;
inline constexpr int Height = 400;
inline constexpr int CellWidth = 9;  // eight dots of glyph and a ninth column
inline constexpr int Columns = Width / CellWidth;

using Pc::Rgb;

// Row-major RGB, three bytes a dot, top-left first.
using Picture = std::array<std::uint8_t, Width * Height * 3>;

// Row-major colour indices 0..15 into Pc::Palette, one byte a dot: the same picture for a display or a format
// that has a palette of its own (a terminal's PNG or sixel frames).
using IndexPicture = std::array<std::uint8_t, Width * Height>;

// Dot rows per cell: 8 for the 50-row screen, 16 for the 25-row one.
constexpr int cellHeight(int rows) { return Height / rows; }

// Draws `rows` (25 or 50) rows of 80 cells: the character of cell n at cells[2n], its attribute at
// cells[2n+1], n = row*80 + column. The glyph fills the first eight columns of a cell; the ninth repeats the
// eighth for the line-drawing characters 0xC0-0xDF and is background for all others. Foreground is
// attribute bits 0-3, background bits 4-6. Bit 7 (blink on the PC by default) is ignored: the demo never
// sets it, and a blink would need a timer the picture does not have. `cells` must hold rows*160 bytes;
// anything else throws std::invalid_argument.
void renderScreen(std::span<const std::uint8_t> cells, int rows, const CodePageFont& font, Picture& picture);
// What renderScreen demands of its screen: 25 or 50 rows, and `cells` holding them; throws
// std::invalid_argument otherwise (for a display that does not draw the whole screen first).
void checkScreen(std::span<const std::uint8_t> cells, int rows);

// Draws only cells `firstColumn` to `lastColumn` (0-based, inclusive) of row `row` (0-based), exactly as
// renderScreen draws them: a display that keeps its picture redraws just what changed. Cells off the screen
// throw std::invalid_argument, as a short `cells` does.
void renderCells(std::span<const std::uint8_t> cells, int rows, int row, int firstColumn, int lastColumn,
                 const CodePageFont& font, Picture& picture);

// Draws the text cursor over a picture of the same screen: the PC's underline (dot rows 6-7 of an 8-line
// cell, 13-14 of a 16-line one), across the whole cell in its foreground colour. Drawn steady, not blinking. `row` and
// `column` are 1-based; out of range draws nothing.
void drawCursor(std::span<const std::uint8_t> cells, int rows, int row, int column, Picture& picture);
// The first of the cursor's two dot rows in a cell `lines` dot rows high: the PC's start-up cursor shapes.
constexpr int cursorFirstLine(int lines) { return lines == 8 ? 6 : 13; }

// The whole screen as a display shows it: its rows of cells, and the cursor when it is shown.
void renderSnapshot(const Pc::ScreenSnapshot& screen, const CodePageFont& font, Picture& picture);
// The same picture as colour indices: Pc::Palette[index] is the dot renderSnapshot draws.
void renderSnapshot(const Pc::ScreenSnapshot& screen, const CodePageFont& font, IndexPicture& picture);

// Dot row `dotRow` (0 to 399) of the screen's cells `firstColumn` to `lastColumn` (0-based, inclusive) as
// renderSnapshot draws them, the cursor included, into `row`: one row of the picture, Width dots of three bytes;
// its other dots are left as they were. A display that samples the picture's rows draws each as it needs it.
// Anything off the screen throws std::invalid_argument, as a short `cells` does.
void renderSnapshotRow(const Pc::ScreenSnapshot& screen, const CodePageFont& font, int dotRow, int firstColumn,
                       int lastColumn, std::uint8_t* row);

// With `on` (the default), the pixel function and the window's scaler use the widest loops the processor has
// (AVX2); without, every processor's own: the same dots and pixels. For the tests, which check both. The
// scaler takes it up when it is given its size.
void useWideLoops(bool on);
// Whether they do: the processor has AVX2 and useWideLoops has not turned them off.
bool wideLoops();

inline Rgb pixelAt(const Picture& picture, int x, int y) {
    const std::size_t at = (std::size_t(y) * Width + x) * 3;
    return {picture[at], picture[at + 1], picture[at + 2]};
}

}  // namespace TextPixels
