// The pixel function: glyph dots, the ninth column and the attribute colours, cell by cell.
#include "platform/pc/text_pixels.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace TextPixels {

// The drawing loops index the cells without checks of their own, so the public drawing functions
// come through here first. 25 rows need 4000 bytes and 50 need 8000; a longer span is accepted,
// which lets a snapshot pass its whole cell memory even when it shows 25 rows.
void checkScreen(std::span<const std::uint8_t> cells, int rows) {
    if (rows != 25 && rows != 50)
        throw std::invalid_argument("text screen of " + std::to_string(rows) + " rows (25 or 50 expected)");
    if (cells.size() < std::size_t(rows) * Columns * 2)
        throw std::invalid_argument("cell memory of " + std::to_string(cells.size()) + " bytes for " +
                                    std::to_string(rows) + " rows (" + std::to_string(rows * Columns * 2) + " needed)");
}

namespace {

// Nine dots of one cell row: bit 8 is the leftmost. The ninth dot copies the eighth only for 0xC0-0xDF, so
// horizontal lines and blocks join up while the shades keep their gaps.
constexpr std::uint16_t nineDots(std::uint8_t character, std::uint8_t glyphRow) {
    const bool repeat = character >= 0xC0 && character <= 0xDF;
    return std::uint16_t(glyphRow << 1 | (repeat ? glyphRow & 1 : 0));
}
// 0xC4 lies in the repeating range, so its ninth dot is lit; 0xB0 lies below it, so bit 0 stays
// clear.
static_assert(nineDots(0xC4, 0xFF) == 0x1FF);
static_assert(nineDots(0xB0, 0xFF) == 0x1FE);

// Ten and a bit dots of one colour, three bytes each, as 32 bytes; and for each row of nine dots, the bytes of
// its foreground dots set (of the first 27): a cell row is then drawn a word (or a vector) at a time.
using ThirtyTwo = std::array<std::uint8_t, 32>;
// Indexed by colour number 0..15. A run starts at a dot's red byte, so it may only be laid down
// from the start of a dot.
constexpr std::array<ThirtyTwo, 16> ColourRuns = [] {
    std::array<ThirtyTwo, 16> runs{};
    for (std::size_t c = 0; c < 16; ++c)
        for (std::size_t i = 0; i < 32; ++i) {
            const Rgb colour = Pc::Palette[c];
            runs[c][i] = i % 3 == 0 ? colour.r : i % 3 == 1 ? colour.g : colour.b;
        }
    return runs;
}();
// Indexed by the nine-dot value: 0x100, the leftmost dot alone, sets bytes 0 to 2. Bytes 27 to 31
// stay zero in every entry, so a blend takes the background there.
constexpr std::array<ThirtyTwo, 512> ForegroundBytes = [] {
    std::array<ThirtyTwo, 512> masks{};
    for (std::size_t dots = 0; dots < 512; ++dots)
        for (std::size_t i = 0; i < 9; ++i)
            if (dots >> (8 - i) & 1) masks[dots][3 * i] = masks[dots][3 * i + 1] = masks[dots][3 * i + 2] = 0xFF;
    return masks;
}();

// One cell row of nine dots written in a picture's own form: three bytes of colour a dot, or one byte of
// colour index.
struct RgbDots {
    static constexpr int Bytes = 3;
    // 24 bytes of each colour, which is exactly eight dots.
    struct Colours {
        std::uint64_t background[3], foreground[3];
    };
    // The 24 bytes copied are the start of each run, so the first three are also one dot's red,
    // green and blue; put uses them for the ninth dot.
    static Colours colours(std::uint8_t background, std::uint8_t foreground) {
        Colours c;
        std::memcpy(c.background, ColourRuns[background].data(), 24);
        std::memcpy(c.foreground, ColourRuns[foreground].data(), 24);
        return c;
    }
    // The first eight dots as three words, each byte from the foreground or the background; the ninth as
    // three bytes, so that nothing beyond the cell is touched.
    static void put(std::uint8_t* p, std::uint16_t dots, const Colours& c) {
        std::uint64_t mask[3];
        std::memcpy(mask, ForegroundBytes[dots].data(), 24);
        for (int k = 0; k < 3; ++k) {
            // Mask bytes are 0x00 or 0xFF, so each byte comes whole from one colour. Colours, mask
            // and picture all go through memcpy, so the result does not depend on the machine's
            // byte order.
            const std::uint64_t word = (c.foreground[k] & mask[k]) | (c.background[k] & ~mask[k]);
            std::memcpy(p + 8 * k, &word, 8);
        }
        // Bit 0 is the rightmost dot. A fourth word here would write five bytes beyond the cell's
        // 27.
        std::memcpy(p + 24, dots & 1 ? c.foreground : c.background, 3);
    }
};
struct IndexDots {
    static constexpr int Bytes = 1;
    using Colours = std::array<std::uint8_t, 2>;
    // The order matters: put indexes this pair with the dot's bit, 0 for background and 1 for
    // foreground.
    static Colours colours(std::uint8_t background, std::uint8_t foreground) { return {background, foreground}; }
    static void put(std::uint8_t* p, std::uint16_t dots, const Colours& c) {
        // Counts down from the highest bit, so the dots are written left to right.
        for (int x = CellWidth - 1; x >= 0; --x, ++p) *p = c[(dots >> x) & 1];
    }
};

// Draws a block of cells in place in a whole-screen picture; both ranges include their last row
// and column. `Dots` decides the bytes per dot and `LineCount` the dot rows per cell, both fixed
// at compile time. The ranges are not checked here.
template <class Dots, int LineCount>
void drawCells(std::span<const std::uint8_t> cells, int firstRow, int lastRow, int firstColumn, int lastColumn,
               const std::array<std::array<std::uint8_t, LineCount>, 256>& glyphs, std::uint8_t* picture) {
    constexpr std::size_t LineBytes = std::size_t(Width) * Dots::Bytes;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = firstColumn; col <= lastColumn; ++col) {
            const std::size_t n = std::size_t(row) * Columns + col;
            const std::uint8_t character = cells[2 * n];
            const std::uint8_t attribute = cells[2 * n + 1];
            // Bit 7 of the attribute is masked off, so blinking cells are drawn steadily: 0x9F
            // gives background 1 and foreground 15.
            const typename Dots::Colours colours = Dots::colours((attribute >> 4) & 0x07, attribute & 0x0F);
            const auto& glyph = glyphs[character];
            // The cell's top left corner: `row` full cell rows down, `col` cells across. Each pass
            // of the loop below then goes down one picture line in the same column.
            std::uint8_t* line =
                picture + std::size_t(row) * LineCount * LineBytes + std::size_t(col) * CellWidth * Dots::Bytes;
            for (int y = 0; y < LineCount; ++y, line += LineBytes)
                Dots::put(line, nineDots(character, glyph[y]), colours);
        }
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// With AVX2, a cell row of nine dots is one blend of 32 bytes: the foreground's bytes where the glyph row has
// dots, the background's elsewhere. The five bytes past the cell are the next cell's, written again when it
// is drawn; the last cell of a run stores its 27 bytes alone.
std::atomic<bool> wideLoopsOn{true};

// The processor is asked once, on the first call, but the switch is read at every call, so a
// change applies from the next drawing. Relaxed order is enough, as no other data is published
// through the flag.
bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && wideLoopsOn.load(std::memory_order_relaxed);
}

// A cell's two colours as runs of 32 bytes, and one of its dot rows put at `at`: the whole 32 bytes but for
// the run's last cell (`last`), which stores only its own.
struct CellColoursAvx2 {
    __m256i background, foreground;
};
// The target attribute compiles just this function for AVX2 whatever the rest of the file is built
// for. Running it on a processor without AVX2 would be an illegal instruction, so callers test
// hasAvx2 first.
__attribute__((target("avx2"))) inline CellColoursAvx2 cellColoursAvx2(std::uint8_t attribute) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ColourRuns[(attribute >> 4) & 0x07].data())),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ColourRuns[attribute & 0x0F].data()))};
}
__attribute__((target("avx2"))) inline void putDotRowAvx2(std::uint8_t* at, const CellColoursAvx2& colours,
                                                           std::uint16_t dots, bool last) {
    const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ForegroundBytes[dots].data()));
    // The blend goes by the top bit of each mask byte: set takes the foreground's byte, clear the
    // background's.
    const __m256i bytes = _mm256_blendv_epi8(colours.background, colours.foreground, mask);
    if (!last) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes);
    } else {
        // A full store would put five bytes of background into the cell right of the run, which
        // may not be redrawn, or at the screen's right edge into the next line or past the
        // picture's end. So the vector goes to a local buffer and only the cell's own bytes are
        // copied.
        alignas(32) std::uint8_t stored[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(stored), bytes);
        std::memcpy(at, stored, CellWidth * 3);
    }
}

// Goes over the cells as drawCells does and gives the same picture; the two must be changed
// together.
template <int LineCount>
__attribute__((target("avx2"))) void drawRgbCellsAvx2(
    std::span<const std::uint8_t> cells, int firstRow, int lastRow, int firstColumn, int lastColumn,
    const std::array<std::array<std::uint8_t, LineCount>, 256>& glyphs, std::uint8_t* picture) {
    constexpr std::size_t LineBytes = std::size_t(Width) * 3;
    for (int row = firstRow; row <= lastRow; ++row) {
        // The columns must go left to right: each wide store spills into the next cell, which then
        // has to be drawn after it.
        for (int col = firstColumn; col <= lastColumn; ++col) {
            const std::size_t n = std::size_t(row) * Columns + col;
            const std::uint8_t character = cells[2 * n];
            const CellColoursAvx2 colours = cellColoursAvx2(cells[2 * n + 1]);
            const auto& glyph = glyphs[character];
            std::uint8_t* line = picture + std::size_t(row) * LineCount * LineBytes + std::size_t(col) * CellWidth * 3;
            // Whether a cell is last depends on the run being drawn, not on the screen's edge, so
            // a partial redraw leaves its right-hand neighbour untouched.
            for (int y = 0; y < LineCount; ++y, line += LineBytes)
                putDotRowAvx2(line, colours, nineDots(character, glyph[y]), col == lastColumn);
        }
    }
}
#else
std::atomic<bool> wideLoopsOn{true};
bool hasAvx2() { return false; }
template <int LineCount>
void drawRgbCellsAvx2(std::span<const std::uint8_t>, int, int, int, int,
                      const std::array<std::array<std::uint8_t, LineCount>, 256>&, std::uint8_t*) {}
#endif

// One dot row (`line` of each cell) of cells firstColumn to lastColumn of a row of cells, into the picture's
// row `out`, as drawCells draws it.
template <int LineCount>
void drawRgbLine(const std::uint8_t* cells, int line, int firstColumn, int lastColumn,
                 const std::array<std::array<std::uint8_t, LineCount>, 256>& glyphs, std::uint8_t* out) {
    // `cells` is the start of one row of cells and `out` the start of the full dot row; both are
    // indexed by absolute column, so `out` must not be moved on to firstColumn.
    for (int col = firstColumn; col <= lastColumn; ++col) {
        const std::uint8_t character = cells[2 * col], attribute = cells[2 * col + 1];
        RgbDots::put(out + std::size_t(col) * CellWidth * 3, nineDots(character, glyphs[character][std::size_t(line)]),
                     RgbDots::colours((attribute >> 4) & 0x07, attribute & 0x0F));
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The rules of drawRgbCellsAvx2 hold here too: left to right, with the last cell stored narrowly.
template <int LineCount>
__attribute__((target("avx2"))) void drawRgbLineAvx2(const std::uint8_t* cells, int line, int firstColumn,
                                                     int lastColumn,
                                                     const std::array<std::array<std::uint8_t, LineCount>, 256>& glyphs,
                                                     std::uint8_t* out) {
    for (int col = firstColumn; col <= lastColumn; ++col) {
        const std::uint8_t character = cells[2 * col];
        putDotRowAvx2(out + std::size_t(col) * CellWidth * 3, cellColoursAvx2(cells[2 * col + 1]),
                      nineDots(character, glyphs[character][std::size_t(line)]), col == lastColumn);
    }
}
#else
template <int LineCount>
void drawRgbLineAvx2(const std::uint8_t*, int, int, int, const std::array<std::array<std::uint8_t, LineCount>, 256>&,
                     std::uint8_t*) {}
#endif

// Chooses the loop for each dot row, so a change of the switch between two rows changes only the
// speed.
template <int LineCount>
void drawLine(const std::uint8_t* cells, int line, int firstColumn, int lastColumn,
              const std::array<std::array<std::uint8_t, LineCount>, 256>& glyphs, std::uint8_t* out) {
    if (hasAvx2()) drawRgbLineAvx2<LineCount>(cells, line, firstColumn, lastColumn, glyphs, out);
    else drawRgbLine<LineCount>(cells, line, firstColumn, lastColumn, glyphs, out);
}

template <class Dots, int LineCount>
void drawCellsOf(std::span<const std::uint8_t> cells, int firstRow, int lastRow, int firstColumn, int lastColumn,
                 const std::array<std::array<std::uint8_t, LineCount>, 256>& glyphs, std::uint8_t* picture) {
    // Decided at compile time: pictures of colour indices have no vector loop and always take
    // drawCells.
    if constexpr (std::is_same_v<Dots, RgbDots>)
        if (hasAvx2())
            return drawRgbCellsAvx2<LineCount>(cells, firstRow, lastRow, firstColumn, lastColumn, glyphs, picture);
    drawCells<Dots, LineCount>(cells, firstRow, lastRow, firstColumn, lastColumn, glyphs, picture);
}

// Callers have already checked `rows`, so the else branch means 25. Both shapes fill the same
// height, 50 * 8 = 25 * 16 = 400 dot rows.
template <class Dots>
void draw(std::span<const std::uint8_t> cells, int rows, const CodePageFont& font, int firstRow, int lastRow,
          int firstColumn, int lastColumn, std::uint8_t* picture) {
    if (rows == 50) drawCellsOf<Dots, 8>(cells, firstRow, lastRow, firstColumn, lastColumn, font.small, picture);
    else drawCellsOf<Dots, 16>(cells, firstRow, lastRow, firstColumn, lastColumn, font.tall, picture);
}

}  // namespace

// One switch for the whole process, not one per picture or thread.
void useWideLoops(bool on) { wideLoopsOn = on; }
// Tells what drawing will really use, so it can be false after useWideLoops(true) where AVX2 is
// not available.
bool wideLoops() { return hasAvx2(); }

void renderScreen(std::span<const std::uint8_t> cells, int rows, const CodePageFont& font, Picture& picture) {
    checkScreen(cells, rows);
    draw<RgbDots>(cells, rows, font, 0, rows - 1, 0, Columns - 1, picture.data());
}

// Redraws part of one row, counted from 0, in a picture of the whole screen; all other pixels keep
// what they had. An empty or outside range throws before anything is drawn.
void renderCells(std::span<const std::uint8_t> cells, int rows, int row, int firstColumn, int lastColumn,
                 const CodePageFont& font, Picture& picture) {
    checkScreen(cells, rows);
    if (row < 0 || row >= rows || firstColumn < 0 || lastColumn >= Columns || firstColumn > lastColumn)
        throw std::invalid_argument("cells " + std::to_string(firstColumn) + ".." + std::to_string(lastColumn) +
                                    " of row " + std::to_string(row) + " are not on the screen");
    draw<RgbDots>(cells, rows, font, row, row, firstColumn, lastColumn, picture.data());
}

// Draws over cells already in the picture, so it has to come after them. The position counts from
// 1, and one outside the screen draws nothing rather than throwing.
void drawCursor(std::span<const std::uint8_t> cells, int rows, int row, int column, Picture& picture) {
    checkScreen(cells, rows);
    if (row < 1 || row > rows || column < 1 || column > Columns) return;
    const int lines = cellHeight(rows);
    // Row 2, column 3 is cell 80 + 2 = 82, with its attribute at byte 165.
    const std::size_t n = std::size_t(row - 1) * Columns + (column - 1);
    const Rgb fg = Pc::foregroundOf(cells[2 * n + 1]);
    const int first = cursorFirstLine(lines);
    // The cursor is two dot rows, filled across the full cell width in the cell's own foreground
    // colour.
    for (int y = first; y < first + 2; ++y) {
        // The sum in brackets counts dots, the row's lines first and then the column; the final 3
        // turns it into bytes.
        std::uint8_t* p = picture.data() + ((std::size_t(row - 1) * lines + y) * Width + (column - 1) * CellWidth) * 3;
        for (int x = 0; x < CellWidth; ++x, p += 3) {
            p[0] = fg.r;
            p[1] = fg.g;
            p[2] = fg.b;
        }
    }
}

// The cells go first, since drawing them afterwards would paint over the cursor.
void renderSnapshot(const Pc::ScreenSnapshot& screen, const CodePageFont& font, Picture& picture) {
    renderScreen(screen.cells, screen.rows, font, picture);
    if (screen.cursorVisible) drawCursor(screen.cells, screen.rows, screen.cursorRow, screen.cursorColumn, picture);
}

// Makes a single dot row without needing a whole picture. `row` points at the dot row's column 0
// even when firstColumn is greater, and only the bytes of the chosen cells are written.
void renderSnapshotRow(const Pc::ScreenSnapshot& screen, const CodePageFont& font, int dotRow, int firstColumn,
                       int lastColumn, std::uint8_t* row) {
    const std::span<const std::uint8_t> cells = screen.cells;
    checkScreen(cells, screen.rows);
    if (dotRow < 0 || dotRow >= Height || firstColumn < 0 || lastColumn >= Columns || firstColumn > lastColumn)
        throw std::invalid_argument("cells " + std::to_string(firstColumn) + ".." + std::to_string(lastColumn) +
                                    " of dot row " + std::to_string(dotRow) + " are not on the screen");
    const int lines = cellHeight(screen.rows), cellRow = dotRow / lines, line = dotRow % lines;
    const std::uint8_t* rowCells = cells.data() + std::size_t(cellRow) * Columns * 2;
    if (lines == 8) drawLine<8>(rowCells, line, firstColumn, lastColumn, font.small, row);
    else drawLine<16>(rowCells, line, firstColumn, lastColumn, font.tall, row);
    // The cursor, as drawCursor draws it.
    const int column = screen.cursorColumn - 1;
    // A cursor off the screen needs no separate test: its row cannot equal cellRow + 1, or its
    // column falls outside the range already checked.
    if (screen.cursorVisible && screen.cursorRow == cellRow + 1 && column >= firstColumn && column <= lastColumn &&
        line >= cursorFirstLine(lines) && line < cursorFirstLine(lines) + 2) {
        const Rgb fg = Pc::foregroundOf(rowCells[2 * column + 1]);
        std::uint8_t* p = row + std::size_t(column) * CellWidth * 3;
        for (int x = 0; x < CellWidth; ++x, p += 3) {
            p[0] = fg.r;
            p[1] = fg.g;
            p[2] = fg.b;
        }
    }
}

void renderSnapshot(const Pc::ScreenSnapshot& screen, const CodePageFont& font, IndexPicture& picture) {
    const std::span<const std::uint8_t> cells = screen.cells;
    checkScreen(cells, screen.rows);
    draw<IndexDots>(cells, screen.rows, font, 0, screen.rows - 1, 0, Columns - 1, picture.data());
    const int row = screen.cursorRow, column = screen.cursorColumn;
    // The cells are drawn by now, so leaving here skips only the cursor.
    if (!screen.cursorVisible || row < 1 || row > screen.rows || column < 1 || column > Columns) return;
    const int lines = cellHeight(screen.rows);
    // A colour number 0..15 rather than a colour, as this picture holds one index a dot and
    // whoever uses it applies the palette.
    const std::uint8_t fg = screen.attribute(row - 1, column - 1) & 0x0F;
    // With one byte a dot, offsets need no factor of 3 and a single fill covers the cell's width.
    for (int y = cursorFirstLine(lines); y < cursorFirstLine(lines) + 2; ++y)
        std::fill_n(picture.data() + (std::size_t(row - 1) * lines + y) * Width + std::size_t(column - 1) * CellWidth,
                    CellWidth, fg);
}

}  // namespace TextPixels
