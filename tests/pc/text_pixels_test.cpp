// The pixel function against small screens: shade dots, the ninth column, the colours, both screen heights.
#include "platform/pc/text_pixels.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include "tests/support/failure_pictures.h"

namespace {

using namespace TextPixels;
using Pc::Palette;

using Cells = std::vector<std::uint8_t>;

constexpr std::uint8_t ShadeChar = 0xB0;  // light shade

Cells screen(int rows, std::uint8_t character, std::uint8_t attribute) {
    Cells cells(std::size_t(rows) * 160);
    for (std::size_t n = 0; n < cells.size(); n += 2) cells[n] = character, cells[n + 1] = attribute;
    return cells;
}

void setCell(Cells& cells, int row, int column, std::uint8_t character, std::uint8_t attribute) {
    cells[(row * 80 + column) * 2] = character;
    cells[(row * 80 + column) * 2 + 1] = attribute;
}

// A made-up font whose every glyph has every row = `row`: the colour and ninth-column rules then show alone.
CodePageFont uniformFont(std::uint8_t row) {
    CodePageFont font;
    for (auto& g : font.small) g.fill(row);
    for (auto& g : font.tall) g.fill(row);
    return font;
}

const CodePageFont& builtInFont() {
    static const CodePageFont font = builtInCodePageFont();
    return font;
}

std::unique_ptr<Picture> render(const Cells& cells, int rows, const CodePageFont& font) {
    auto picture = std::make_unique<Picture>();
    renderScreen(cells, rows, font, *picture);
    return picture;
}

// One dot row of one cell as text: '#' for foreground, '.' for background, '?' for anything else.
std::string dotRow(const Picture& p, int rows, int row, int column, int y, Rgb fg, Rgb bg) {
    std::string s;
    for (int x = 0; x < CellWidth; ++x) {
        const Rgb c = pixelAt(p, column * CellWidth + x, row * cellHeight(rows) + y);
        s += c == fg ? '#' : c == bg ? '.' : '?';
    }
    return s;
}

TEST(TextPixels, LightShadeShowsThePcDotsAndItsGaps) {
    // A 2 x 2 block of light shade, yellow on blue: the dots repeat every four, and the ninth column stays
    // blue, which is what gives the shade areas their thin vertical gaps.
    Cells cells = screen(50, ' ', 0x07);
    for (int r : {10, 11})
        for (int c : {20, 21}) setCell(cells, r, c, ShadeChar, 0x1E);
    const auto p = render(cells, 50, builtInFont());
    const Rgb fg = Palette[0xE], bg = Palette[0x1];
    for (int r : {10, 11})
        for (int c : {20, 21})
            for (int y = 0; y < 8; ++y)
                EXPECT_EQ(dotRow(*p, 50, r, c, y, fg, bg), y % 2 ? "#...#...." : "..#...#..")
                    << "cell " << r << "," << c << " dot row " << y;
    EXPECT_EQ(pixelAt(*p, 19 * CellWidth + 8, 80), Palette[0]) << "the cell left of the block is untouched";
}

TEST(TextPixels, NinthColumnRepeatsTheEighthOnlyForC0ToDF) {
    const CodePageFont font = uniformFont(0x01);  // only the eighth column lit
    const struct {
        int character;
        bool repeats;
    } cases[] = {{0x00, false}, {0xB0, false}, {0xBF, false}, {0xC0, true}, {0xC4, true},
                 {0xDB, true},  {0xDF, true},  {0xE0, false}, {0xFF, false}};
    for (const auto& c : cases) {
        const auto p = render(screen(50, std::uint8_t(c.character), 0x4F), 50, font);
        EXPECT_EQ(dotRow(*p, 50, 7, 33, 3, Palette[0xF], Palette[0x4]), c.repeats ? ".......##" : ".......#.")
            << "character " << c.character;
    }
}

TEST(TextPixels, EveryAttributeGivesItsExactColours) {
    // Left half foreground, right half background, for all 256 attributes on one screen. Bit 7 changes
    // nothing: no blink, no bright backgrounds.
    const CodePageFont font = uniformFont(0xF0);
    Cells cells = screen(50, 'x', 0);
    for (int a = 0; a < 256; ++a) setCell(cells, a / 80, a % 80, 'x', std::uint8_t(a));
    const auto p = render(cells, 50, font);
    const std::array<std::uint32_t, 16> expected = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                                    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                                    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    auto hex = [](Rgb c) { return std::uint32_t(c.r) << 16 | c.g << 8 | c.b; };
    for (int a = 0; a < 256; ++a) {
        const int x = (a % 80) * CellWidth, y = (a / 80) * 8 + 5;
        EXPECT_EQ(hex(pixelAt(*p, x + 1, y)), expected[a & 0xF]) << "foreground of attribute " << a;
        EXPECT_EQ(hex(pixelAt(*p, x + 6, y)), expected[(a >> 4) & 7]) << "background of attribute " << a;
    }
}

TEST(TextPixels, TwentyFiveRowsUseSixteenLineCells) {
    const CodePageFont& font = builtInFont();
    Cells cells = screen(25, ' ', 0x07);  // exactly 4000 bytes: nothing past row 25 may be read
    setCell(cells, 0, 0, 'A', 0x0F);
    setCell(cells, 24, 79, 0xC4, 0x2E);  // a horizontal line in the last cell joins into the ninth column
    const auto p = render(cells, 25, font);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(pixelAt(*p, x, y) == Palette[0xF], bool(font.tall['A'][y] >> (7 - x) & 1)) << x << "," << y;
    for (int y = 384; y < 400; ++y) {
        const bool lit = font.tall[0xC4][y - 384] & 1;
        EXPECT_EQ(pixelAt(*p, 719, y), lit ? Palette[0xE] : Palette[0x2]) << "dot row " << y;
    }
}

TEST(TextPixels, CursorIsTheUnderlineOfItsCell) {
    for (const int rows : {50, 25}) {
        const Cells cells = screen(rows, ' ', 0x1C);
        auto p = render(cells, rows, builtInFont());
        drawCursor(cells, rows, 3, 80, *p);
        const int h = cellHeight(rows), top = 2 * h, left = 79 * CellWidth;
        for (int y = 0; y < h; ++y) {
            const bool underline = rows == 50 ? (y == 6 || y == 7) : (y == 13 || y == 14);
            for (int x = 0; x < CellWidth; ++x)
                EXPECT_EQ(pixelAt(*p, left + x, top + y), underline ? Palette[0xC] : Palette[0x1])
                    << rows << " rows, dot " << x << "," << y;
        }
        drawCursor(cells, rows, 0, 1, *p);  // out of range: nothing drawn, nothing thrown
    }
}

TEST(TextPixels, RefusesScreensItCannotDraw) {
    Picture picture;
    EXPECT_THROW(renderScreen(screen(43, ' ', 7), 43, builtInFont(), picture), std::invalid_argument);
    EXPECT_THROW(renderScreen(screen(25, ' ', 7), 50, builtInFont(), picture), std::invalid_argument);
    // Cells off the screen: a row past the last, columns past 79 or backwards.
    EXPECT_THROW(renderCells(screen(25, ' ', 7), 25, 25, 0, 79, builtInFont(), picture), std::invalid_argument);
    EXPECT_THROW(renderCells(screen(50, ' ', 7), 50, 3, 70, 80, builtInFont(), picture), std::invalid_argument);
    EXPECT_THROW(renderCells(screen(50, ' ', 7), 50, 3, 9, 8, builtInFont(), picture), std::invalid_argument);
    Pc::ScreenSnapshot s;
    s.rows = 50;
    for (const auto& [dotRow, first, last] : {std::array{400, 0, 79}, {-1, 0, 79}, {7, 0, 80}, {7, 9, 8}})
        EXPECT_THROW(renderSnapshotRow(s, builtInFont(), dotRow, first, last, picture.data()), std::invalid_argument);
    s.rows = 43;
    EXPECT_THROW(renderSnapshotRow(s, builtInFont(), 0, 0, 79, picture.data()), std::invalid_argument);
}

// Whole screens through the real font against checksums taken when they were checked by eye. A change of
// font package or of the drawing shows here; the failure names a PNG of what was drawn.
TEST(TextPixels, GoldenScreens) {
    Cells plasma = screen(50, ShadeChar, 0);
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 80; ++c)
            setCell(plasma, r, c, ShadeChar, std::uint8_t(((r / 3 + c / 5) & 7) << 4 | ((r + c) & 15)));
    Cells allCharacters = screen(50, ' ', 0x07);
    for (int n = 0; n < 256; ++n)
        setCell(allCharacters, 2 * (n / 32), 2 * (n % 32) + 8, std::uint8_t(n), std::uint8_t(n % 7 + 9));
    Cells farewell = screen(25, ' ', 0x07);
    const std::string text = "\xC9\xCD\xCD\xBB Fare well, and see you \x01 \xDB\xB2\xB1\xB0";
    for (std::size_t i = 0; i < text.size(); ++i) setCell(farewell, 12, int(20 + i), std::uint8_t(text[i]), 0x1F);

    const struct {
        const char* name;
        const Cells& cells;
        int rows;
        std::uint32_t crc;
    } cases[] = {
        {"golden-plasma", plasma, 50, 0xab49277c},
        {"golden-characters", allCharacters, 50, 0x6bebd68e},
        {"golden-farewell", farewell, 25, 0x932a74b8},
    };
    // With the processor's widest loops and with every processor's own; whole, and in runs of cells over
    // another picture.
    for (const bool wide : {true, false}) {
        useWideLoops(wide);
        for (const auto& c : cases) {
            const auto p = render(c.cells, c.rows, builtInFont());
            const std::uint32_t crc = std::uint32_t(crc32(0, p->data(), uInt(p->size())));
            if (crc != c.crc) {
                const std::string path = saveFailurePicture(c.name, Width, Height, *p);
                ADD_FAILURE() << c.name << (wide ? "" : " (every processor's loops)") << ": checksum " << std::hex
                              << crc << ", expected " << c.crc << "; the picture drawn is " << path;
            }
            // Runs of five cells from the right: a run that wrote past its last cell would spoil the one after.
            auto runs = render(screen(c.rows, 0xDB, 0x5E), c.rows, builtInFont());
            for (int row = 0; row < c.rows; ++row)
                for (int first = Columns - 5; first >= 0; first -= 5)
                    renderCells(c.cells, c.rows, row, first, first + 4, builtInFont(), *runs);
            EXPECT_TRUE(*runs == *p) << c.name << (wide ? "" : " (every processor's loops)") << ", drawn in runs";
            // Dot row by dot row, in the same runs, as a display that samples the rows draws them.
            Pc::ScreenSnapshot s;
            std::copy(c.cells.begin(), c.cells.end(), s.cells.begin());
            s.rows = c.rows;
            s.cursorVisible = false;
            auto rows = render(screen(c.rows, 0xDB, 0x5E), c.rows, builtInFont());
            for (int y = 0; y < Height; ++y)
                for (int first = Columns - 5; first >= 0; first -= 5)
                    renderSnapshotRow(s, builtInFont(), y, first, first + 4, rows->data() + std::size_t(y) * Width * 3);
            EXPECT_TRUE(*rows == *p) << c.name << (wide ? "" : " (every processor's loops)") << ", drawn by dot rows";
        }
    }
    useWideLoops(true);
}

}  // namespace
