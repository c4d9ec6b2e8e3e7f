// The painter's output read back by a test terminal equals the cell memory: the demo's own frames and
// made-up screens, in each colour mode and each order, centred and clipped; and it writes no more than the
// changes need: each cell reached by the cheapest move, each colour pair set once in colour order, the
// shorter order chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/pc/code_page_437.h"
#include "platform/pc/palette.h"
#include "platform/terminal/screen_painter.h"
#include "tests/support/ansi_screen.h"
#include "tests/support/demo_run.h"

using Terminal::ColourMode;
using Terminal::PaintOrder;
using Terminal::Placement;
using Terminal::ScreenPainter;
using TestTerminal::AnsiScreen;
using TestTerminal::Colour;
using Pc::CellMemory;
using Platform::TextScreen;

namespace {

// The 256-colour palette's RGB (xterm's cube and grey ramp), for indices 16..255.
std::uint32_t xterm256Rgb(int index) {
    if (index >= 232) {
        const int v = 8 + 10 * (index - 232);
        return std::uint32_t(v << 16 | v << 8 | v);
    }
    static constexpr int Levels[6] = {0, 95, 135, 175, 215, 255};
    const int i = index - 16;
    return std::uint32_t(Levels[i / 36] << 16 | Levels[i / 6 % 6] << 8 | Levels[i % 6]);
}

// What each PC colour should come out as in 16-colour mode: the ANSI colour of the same name.
constexpr int AnsiOfPc[16] = {
    0,                             // black
    4,                             // blue
    2,                             // green
    6,                             // cyan
    1,                             // red
    5,                             // magenta
    3,                             // brown: ANSI's yellow
    7,                             // light grey: ANSI's white
    8, 12, 10, 14, 9, 13, 11, 15,  // the bright ones likewise
};

int channelError(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// Does `shown` show PC colour `pc` in `mode`?
bool showsColour(const Colour& shown, int pc, ColourMode mode) {
    switch (mode) {
    case ColourMode::TrueColour:
        return shown.kind == Colour::Kind::Rgb && shown.value == Pc::Palette[std::size_t(pc)].packed();
    case ColourMode::Palette256:
        return shown.kind == Colour::Kind::Indexed && shown.value >= 16 &&
               channelError(xterm256Rgb(int(shown.value)), Pc::Palette[std::size_t(pc)].packed()) <= 10;
    case ColourMode::Ansi16: return shown.kind == Colour::Kind::Indexed && int(shown.value) == AnsiOfPc[pc];
    }
    return false;
}

// Compares the test terminal with the screen as placed; the first few differences, or "".
std::string differences(const AnsiScreen& terminal, const CellMemory& cells, int rows, const Placement& p,
                        ColourMode mode) {
    std::string out;
    int count = 0;
    for (int r = 0; r < terminal.rows(); ++r) {
        for (int c = 0; c < terminal.columns(); ++c) {
            const TestTerminal::Cell& cell = terminal.at(r, c);
            const int sr = r - p.top, sc = c - p.left;
            bool ok;
            if (sr >= 0 && sr < rows && sc >= 0 && sc < TextScreen::Columns) {
                const std::uint8_t ch = cells[2 * (sr * 80 + sc)], at = cells[2 * (sr * 80 + sc) + 1];
                ok = cell.glyph == Pc::Cp437Unicode[ch] && showsColour(cell.foreground, at & 15, mode) &&
                     showsColour(cell.background, (at >> 4) & 7, mode) && cell.blink == bool(at & 0x80);
            } else {
                ok = cell.glyph == U' ' && cell.writes == 0;  // outside the screen: cleared, never drawn on
            }
            if (!ok && count++ < 5) out += "cell (" + std::to_string(r) + ", " + std::to_string(c) + ") differs; ";
        }
    }
    return out;
}

TextScreen::Snapshot viewOf(const CellMemory& cells, int rows = 50) {
    TextScreen::Snapshot view;
    view.cells = cells;
    view.rows = rows;
    view.cursorVisible = false;
    return view;
}

CellMemory blankScreen() {
    CellMemory cells{};
    for (int i = 0; i < TextScreen::CellMemoryBytes; i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 0x07;
    }
    return cells;
}

CellMemory startUpScreen() {
    CellMemory cells = blankScreen();
    const std::string letters = "kebabia";
    for (std::size_t i = 0; i < letters.size(); ++i) cells[2 * i] = std::uint8_t(letters[i]);
    return cells;
}

// Every character and every attribute, blink included, in no order.
CellMemory randomScreen(unsigned seed) {
    std::mt19937 random(seed);
    CellMemory cells;
    for (auto& byte : cells) byte = std::uint8_t(random());
    return cells;
}

const DemoRun& demo() {
    static const DemoRun run = runDemo();
    return run;
}

const CellMemory& frame(std::size_t k) { return demo().frames.at(k).cells; }

// Frame k with only its scroll-text rows (the rows holding characters other than the shade) taken from
// frame k + 1: the bouncing line moving over a still plasma.
CellMemory scrollLineAlone(std::size_t k) {
    CellMemory cells = frame(k);
    for (int r = 0; r < 50; ++r) {
        bool text = false;
        for (int c = 0; c < 80; ++c) text |= frame(k + 1)[2 * (r * 80 + c)] != TextScreen::ShadeChar;
        if (text) std::copy_n(frame(k + 1).begin() + r * 160, 160, cells.begin() + r * 160);
    }
    return cells;
}

// A screen of text on blue, as the farewell and the error path show.
CellMemory textScreen() {
    CellMemory cells = blankScreen();
    const std::string text = "Illegal function call in setScreenSize";
    for (int r : {0, 1, 24})
        for (std::size_t i = 0; i < text.size(); ++i) {
            cells[2 * (r * 80 + int(i))] = std::uint8_t(text[i]);
            cells[2 * (r * 80 + int(i)) + 1] = std::uint8_t(r == 1 ? 0x9E : 0x1F);  // row 1 blinks
        }
    return cells;
}

struct Case {
    const char* name;
    std::vector<CellMemory> screens;  // painted one after the other, each compared
};

std::vector<Case> cases() {
    return {
        {"start-up letters", {blankScreen(), startUpScreen()}},
        {"first frame", {startUpScreen(), frame(0)}},
        {"plasma frame", {frame(99), frame(100)}},
        {"tunnel frame", {frame(299), frame(300)}},
        {"fire frame", {frame(699), frame(700)}},
        {"scroll line alone", {frame(50), scrollLineAlone(50)}},
        {"ten frames in a row",
         {frame(250), frame(251), frame(252), frame(253), frame(254), frame(255), frame(256), frame(257), frame(258),
          frame(259)}},
        {"every character and attribute", {randomScreen(1), randomScreen(2), randomScreen(3)}},
        {"the parts and made-up screens in turn",
         {frame(10), frame(600), textScreen(), frame(400), randomScreen(4), frame(11), blankScreen(), frame(900),
          frame(901), textScreen()}},
    };
}

std::string orderName(PaintOrder order) {
    return order == PaintOrder::Rows ? "Rows" : order == PaintOrder::Colours ? "Colours" : "Cheaper";
}

std::string modeName(ColourMode mode) {
    return mode == ColourMode::TrueColour ? "TrueColour" : mode == ColourMode::Palette256 ? "Palette256" : "Ansi16";
}

// The bytes of one refresh of `screen` over `before`, from a fresh painter.
std::string paintOver(const CellMemory& before, const CellMemory& screen, PaintOrder order,
                      ColourMode mode = ColourMode::TrueColour) {
    ScreenPainter painter(mode, order);
    std::string out;
    painter.refresh(viewOf(before), Placement{}, out);
    out.clear();
    painter.refresh(viewOf(screen), Placement{}, out);
    return out;
}

}  // namespace

class PainterReadBack : public testing::TestWithParam<std::tuple<ColourMode, PaintOrder>> {};

TEST_P(PainterReadBack, EqualsTheCellMemory) {
    const auto [mode, order] = GetParam();
    std::set<PaintOrder> used;
    for (const Case& c : cases()) {
        for (const Placement& placement :
             {Placement{50, 80, 0, 0}, Terminal::placeScreen(61, 100, 50), Terminal::placeScreen(40, 70, 50)}) {
            ScreenPainter painter(mode, order);
            AnsiScreen terminal(placement.terminalRows, placement.terminalColumns);
            for (std::size_t k = 0; k < c.screens.size(); ++k) {
                std::string out;
                if (painter.refresh(viewOf(c.screens[k]), placement, out)) used.insert(painter.lastOrder());
                terminal.feed(out);
                const std::string where = std::string(c.name) + ", screen " + std::to_string(k) + " on " +
                                          std::to_string(placement.terminalColumns) + " x " +
                                          std::to_string(placement.terminalRows);
                ASSERT_EQ(terminal.errors(), std::vector<std::string>{}) << where;
                ASSERT_EQ(terminal.openSyncs, 0) << where;
                ASSERT_EQ(differences(terminal, c.screens[k], 50, placement, mode), "") << where;
            }
        }
    }
    if (order == PaintOrder::Cheaper) {
        EXPECT_EQ(used.size(), 2u) << "the cases should mix refreshes of both orders";
    }
}

INSTANTIATE_TEST_SUITE_P(AllModesAndOrders, PainterReadBack,
                         testing::Combine(testing::Values(ColourMode::TrueColour, ColourMode::Palette256,
                                                          ColourMode::Ansi16),
                                          testing::Values(PaintOrder::Rows, PaintOrder::Colours, PaintOrder::Cheaper)),
                         [](const testing::TestParamInfo<std::tuple<ColourMode, PaintOrder>>& info) {
                             return modeName(std::get<0>(info.param)) + orderName(std::get<1>(info.param));
                         });

TEST(Painter, WritesOnlyWhatChanged) {
    ScreenPainter painter;
    AnsiScreen terminal(50, 80);
    const Placement placement{};
    CellMemory cells = frame(100);
    std::string out;
    painter.refresh(viewOf(cells), placement, out);
    terminal.feed(out);

    out.clear();
    EXPECT_EQ(painter.refresh(viewOf(cells), placement, out), 0u) << "nothing changed, nothing written";
    EXPECT_EQ(out, "");

    // Scattered single cells, far apart: each written once, reached by one move, nothing else redrawn.
    const std::vector<int> changed = {0, 17, 40 * 80 + 3, 40 * 80 + 60, 49 * 80 + 79};
    for (int cell : changed) cells[2 * cell] = 'X';
    out.clear();
    painter.refresh(viewOf(cells), placement, out);
    terminal.resetCounters();
    terminal.feed(out);
    EXPECT_EQ(terminal.glyphs, int(changed.size()));
    EXPECT_LE(terminal.cursorMoves, int(changed.size()));
    for (int cell : changed) EXPECT_EQ(terminal.at(cell / 80, cell % 80).writes, 1);
    EXPECT_EQ(differences(terminal, cells, 50, placement, ColourMode::TrueColour), "");
}

TEST(Painter, SetsColoursOnlyWhereTheyChange) {
    ScreenPainter painter;
    AnsiScreen terminal(50, 80);
    CellMemory cells = blankScreen();
    for (int i = 0; i < 4000; ++i) cells[2 * i + 1] = i < 2000 ? 0x1F : 0x4E;  // two colour areas
    std::string out;
    painter.refresh(viewOf(cells), Placement{}, out);
    terminal.feed(out);
    EXPECT_EQ(terminal.colourChanges, 1 + 2) << "the reset before the clear, then one per colour area";
    EXPECT_EQ(terminal.cursorMoves, 1 + 2 * 49) << "one move to the top, then CR LF to each next row";
    EXPECT_EQ(differences(terminal, cells, 50, Placement{}, ColourMode::TrueColour), "");
}

TEST(Painter, ShortGapsAreRewrittenWhenThatIsCheaper) {
    ScreenPainter painter;
    AnsiScreen terminal(50, 80);
    CellMemory cells = blankScreen();
    std::string out;
    painter.refresh(viewOf(cells), Placement{}, out);
    terminal.feed(out);
    // Every other cell of row 10 changes, all in the same colour: writing the unchanged space between two
    // changes (1 byte) beats moving over it (3 bytes).
    for (int c = 0; c < 80; c += 2) cells[2 * (10 * 80 + c)] = 'o';
    out.clear();
    painter.refresh(viewOf(cells), Placement{}, out);
    terminal.resetCounters();
    terminal.feed(out);
    EXPECT_EQ(terminal.cursorMoves, 1);
    EXPECT_EQ(terminal.glyphs, 79);
    EXPECT_EQ(differences(terminal, cells, 50, Placement{}, ColourMode::TrueColour), "");
}

TEST(Painter, ShowsAndHidesTheCursorWhereTheScreenHasIt) {
    ScreenPainter painter;
    AnsiScreen terminal(50, 80);
    const CellMemory cells = blankScreen();
    TextScreen::Snapshot view = viewOf(cells, 25);
    view.cursorVisible = true;
    view.cursorRow = 2;
    view.cursorColumn = 1;
    const Placement placement = Terminal::placeScreen(50, 80, 25);
    std::string out;
    painter.refresh(view, placement, out);
    terminal.feed(out);
    EXPECT_TRUE(terminal.cursorVisible);
    // The cursor is where the next glyph lands: after writing one there, it is the only cell written.
    terminal.resetCounters();
    terminal.feed("#");
    EXPECT_EQ(terminal.at(placement.top + 1, 0).writes, 1);

    view.cursorVisible = false;
    out.clear();
    painter.refresh(view, placement, out);
    terminal.feed(out);
    EXPECT_FALSE(terminal.cursorVisible);
}

TEST(Painter, InvalidateRepaintsEverything) {
    ScreenPainter painter;
    const CellMemory cells = frame(700);
    std::string first, again;
    painter.refresh(viewOf(cells), Placement{}, first);
    painter.invalidate();
    painter.refresh(viewOf(cells), Placement{}, again);
    EXPECT_EQ(again, first);
}

TEST(Painter, ReachesEachCellByTheCheapestMove) {
    // Two cells of one colour change on a blank screen: the bytes from the first one's glyph to the second's
    // are the move between them, in either order. After a glyph in the last column only an absolute column
    // will do: terminals differ in where the cursor is then.
    const struct {
        const char* what;
        int from, to;  // cells, row * 80 + column
        const char* expected;
    } cases[] = {
        {"the next cell", 10 * 80 + 10, 10 * 80 + 11, "xx"},
        {"down a row, the column after", 10 * 80 + 10, 11 * 80 + 11, "x\nx"},
        {"down a row and left", 10 * 80 + 10, 11 * 80 + 9, "x\n\b\bx"},
        {"further right", 10 * 80 + 10, 10 * 80 + 17, "x\x1b[6Cx"},
        {"over one blank: written again", 10 * 80 + 10, 10 * 80 + 12, "x x"},
        {"the next row's start", 10 * 80 + 10, 11 * 80, "x\n\rx"},
        {"below the last column", 10 * 80 + 79, 11 * 80 + 79, "x\n\x1b[80Gx"},
        {"far down and left", 5 * 80 + 70, 40 * 80 + 3, "x\x1b[41;4Hx"},
    };
    const CellMemory before = blankScreen();
    for (const auto& c : cases) {
        CellMemory after = before;
        after[std::size_t(2 * c.from)] = after[std::size_t(2 * c.to)] = 'x';
        for (PaintOrder order : {PaintOrder::Rows, PaintOrder::Colours}) {
            const std::string out = paintOver(before, after, order);
            const std::size_t first = out.find('x'), last = out.rfind('x');
            ASSERT_NE(first, std::string::npos);
            EXPECT_EQ(out.substr(first, last - first + 1), c.expected) << c.what << ", " << orderName(order);
        }
    }
}

TEST(Painter, TheColourOrderSetsEachColourPairOnce) {
    for (const auto& [before, after] : {std::pair{frame(99), frame(100)}, std::pair{frame(699), frame(700)},
                                        std::pair{randomScreen(5), randomScreen(6)}}) {
        std::set<std::uint8_t> attributes;
        for (int n = 0; n < 4000; ++n)
            if (before[2 * n] != after[2 * n] || before[2 * n + 1] != after[2 * n + 1])
                attributes.insert(after[2 * n + 1]);
        AnsiScreen terminal(50, 80);
        ScreenPainter painter(ColourMode::TrueColour, PaintOrder::Colours);
        std::string out;
        painter.refresh(viewOf(before), Placement{}, out);
        terminal.feed(out);
        terminal.resetCounters();
        out.clear();
        painter.refresh(viewOf(after), Placement{}, out);
        terminal.feed(out);
        EXPECT_LE(terminal.colourChanges, int(attributes.size()));
        EXPECT_EQ(differences(terminal, after, 50, Placement{}, ColourMode::TrueColour), "");
    }
}

TEST(Painter, WritesTheShorterOrderOfEachRefresh) {
    // A few cells of one colour on two rows: the colour order's nearest-first path costs three bytes more than
    // row order here, where elsewhere it saves half.
    CellMemory fewCells = blankScreen();
    for (int cell : {36 * 80, 36 * 80 + 11, 37 * 80 + 5, 37 * 80 + 7, 37 * 80 + 9})
        fewCells[std::size_t(2 * cell)] = 'x';
    const struct {
        const char* what;
        CellMemory before, after;
        ColourMode mode;
    } cases[] = {
        {"plasma", frame(99), frame(100), ColourMode::TrueColour},
        {"fire", frame(699), frame(700), ColourMode::Palette256},
        {"text", blankScreen(), textScreen(), ColourMode::Ansi16},
        {"random", randomScreen(7), randomScreen(8), ColourMode::TrueColour},
        {"a few cells", blankScreen(), fewCells, ColourMode::Ansi16},
    };
    std::set<PaintOrder> chosen;
    for (const auto& c : cases) {
        const std::size_t rows = paintOver(c.before, c.after, PaintOrder::Rows, c.mode).size();
        const std::size_t colours = paintOver(c.before, c.after, PaintOrder::Colours, c.mode).size();
        ScreenPainter painter(c.mode);
        std::string out;
        painter.refresh(viewOf(c.before), Placement{}, out);
        out.clear();
        EXPECT_EQ(painter.refresh(viewOf(c.after), Placement{}, out), std::min(rows, colours)) << c.what;
        EXPECT_EQ(painter.lastOrder(), colours < rows ? PaintOrder::Colours : PaintOrder::Rows) << c.what;
        chosen.insert(painter.lastOrder());
    }
    EXPECT_EQ(chosen.size(), 2u) << "each order should win somewhere in the table";
}

TEST(TestTerminal, MovesAsTerminalsDoAndReportsMovesTheyDoNot) {
    // Each sequence from the cursor at row 10, column 20 (0-based), then a glyph: where it lands, or the error.
    const struct {
        const char* moves;
        int row, column;
        bool error;
    } cases[] = {
        {"\x1b[3A", 7, 20, false}, {"\x1b[B", 11, 20, false}, {"\x1b[5C", 10, 25, false},
        {"\x1b[D", 10, 19, false}, {"\x1b[7G", 10, 6, false}, {"\x1b[3d", 2, 20, false},
        {"\n", 11, 20, false},     {"\b\b", 10, 18, false},   {"\r", 10, 0, false},
        {"\x1b[11A", 0, 20, true}, {"\x1b[30D", 10, 0, true}, {"\x1b[80G\x01", 10, 79, true},
    };
    for (const auto& c : cases) {
        AnsiScreen terminal(50, 80);
        terminal.feed("\x1b[11;21H");
        terminal.feed(c.moves);
        terminal.feed("#");
        EXPECT_EQ(!terminal.errors().empty(), c.error) << testing::PrintToString(std::string(c.moves));
        if (!c.error) {
            EXPECT_EQ(terminal.at(c.row, c.column).glyph, U'#') << testing::PrintToString(std::string(c.moves));
        }
    }
    // After a glyph in the last column, a relative move along the row is not the same on every terminal.
    for (const char* relative : {"\x1b[C", "\x1b[2D", "\b"}) {
        AnsiScreen terminal(50, 80);
        terminal.feed(std::string("\x1b[5;80H#") + relative);
        EXPECT_FALSE(terminal.errors().empty()) << testing::PrintToString(std::string(relative));
    }
}
