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
#include "platform/terminal/terminal_modes.h"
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

// The terminals the painter is tried on: what they take, and whether they repeat every glyph with REP (or
// only ASCII). With the PC's palette set, each colour must come out exactly.
struct TerminalKind {
    const char* name;
    Terminal::TerminalAbilities abilities;
    bool repeatsAll = true;
};
const TerminalKind Kinds[] = {
    {"TrueColour", {ColourMode::TrueColour}},
    {"Palette256", {ColourMode::Palette256}},
    {"Ansi16", {ColourMode::Ansi16}},
    {"PcPaletteLikeXterm", {ColourMode::TrueColour, true, Terminal::Repeats::All, true}},
    {"PcPaletteLikeTmux", {ColourMode::TrueColour, true, Terminal::Repeats::Ascii, true}, false},
    {"Ansi16WithTabs", {ColourMode::Ansi16, false, Terminal::Repeats::None, true}},
};

// A test terminal of `kind`, its palette set as the display sets it.
AnsiScreen terminalOf(const TerminalKind& kind, int rows, int columns) {
    AnsiScreen terminal(rows, columns, kind.repeatsAll);
    if (kind.abilities.pcPalette) terminal.feed(Terminal::pcPaletteSequence());
    return terminal;
}

// Compares the test terminal with the screen as placed; the first few differences, or "".
std::string differences(const AnsiScreen& terminal, const CellMemory& cells, int rows, const Placement& p,
                        const Terminal::TerminalAbilities& abilities) {
    const auto shows = [&](const Colour& colour, int pc) {
        if (!abilities.pcPalette) return showsColour(colour, pc, abilities.mode);
        const Colour shown = terminal.shown(colour);
        return shown.kind == Colour::Kind::Rgb && shown.value == Pc::Palette[std::size_t(pc)].packed();
    };
    std::string out;
    int count = 0;
    for (int r = 0; r < terminal.rows(); ++r) {
        for (int c = 0; c < terminal.columns(); ++c) {
            const TestTerminal::Cell& cell = terminal.at(r, c);
            const int sr = r - p.top, sc = c - p.left;
            bool ok;
            if (sr >= 0 && sr < rows && sc >= 0 && sc < TextScreen::Columns) {
                const std::uint8_t ch = cells[2 * (sr * 80 + sc)], at = cells[2 * (sr * 80 + sc) + 1];
                ok = TestTerminal::showsPcCell(cell, ch, at, shows);
            } else {
                ok = cell.glyph == U' ' && cell.writes == 0;  // outside the screen: cleared, never drawn on
            }
            if (!ok && count++ < 5) out += "cell (" + std::to_string(r) + ", " + std::to_string(c) + ") differs; ";
        }
    }
    return out;
}
std::string differences(const AnsiScreen& terminal, const CellMemory& cells, int rows, const Placement& p,
                        ColourMode mode) {
    return differences(terminal, cells, rows, p, Terminal::TerminalAbilities{mode});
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

class PainterReadBack : public testing::TestWithParam<std::tuple<std::size_t, PaintOrder>> {};

TEST_P(PainterReadBack, EqualsTheCellMemory) {
    const auto [kindIndex, order] = GetParam();
    const TerminalKind& kind = Kinds[kindIndex];
    std::set<PaintOrder> used;
    for (const Case& c : cases()) {
        for (const Placement& placement :
             {Placement{50, 80, 0, 0}, Terminal::placeScreen(61, 100, 50), Terminal::placeScreen(40, 70, 50)}) {
            ScreenPainter painter(kind.abilities, order);
            AnsiScreen terminal = terminalOf(kind, placement.terminalRows, placement.terminalColumns);
            for (std::size_t k = 0; k < c.screens.size(); ++k) {
                std::string out;
                if (painter.refresh(viewOf(c.screens[k]), placement, out)) used.insert(painter.lastOrder());
                terminal.feed(out);
                const std::string where = std::string(c.name) + ", screen " + std::to_string(k) + " on " +
                                          std::to_string(placement.terminalColumns) + " x " +
                                          std::to_string(placement.terminalRows);
                ASSERT_EQ(terminal.errors(), std::vector<std::string>{}) << where;
                ASSERT_EQ(terminal.openSyncs, 0) << where;
                ASSERT_EQ(differences(terminal, c.screens[k], 50, placement, kind.abilities), "") << where;
            }
        }
    }
    if (order == PaintOrder::Cheaper) {
        EXPECT_EQ(used.size(), 2u) << "the cases should mix refreshes of both orders";
    }
}

INSTANTIATE_TEST_SUITE_P(AllTerminalsAndOrders, PainterReadBack,
                         testing::Combine(testing::Range(std::size_t{0}, std::size(Kinds)),
                                          testing::Values(PaintOrder::Rows, PaintOrder::Colours, PaintOrder::Cheaper)),
                         [](const testing::TestParamInfo<std::tuple<std::size_t, PaintOrder>>& info) {
                             return Kinds[std::get<0>(info.param)].name + orderName(std::get<1>(info.param));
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

    // Cells that change but look the same: only their background shows, before and after.
    CellMemory same = cells;
    for (int cell = 0; cell < 4000; ++cell) {
        const std::uint8_t background = (same[2 * cell + 1] >> 4) & 7;
        if (!Pc::showsOnlyBackground(same[2 * cell], same[2 * cell + 1])) continue;
        same[2 * cell] = std::uint8_t(cell);
        same[2 * cell + 1] = std::uint8_t(0x80 | background << 4 | background);
    }
    ASSERT_NE(same, cells) << "the plasma frame should have cells that show only their background";
    out.clear();
    EXPECT_EQ(painter.refresh(viewOf(same), placement, out), 0u) << "a blank cell that stays blank is not written";

    // Scattered single cells, far apart: each written once, reached by one move, nothing else redrawn.
    const std::vector<int> changed = {0, 17, 40 * 80 + 3, 40 * 80 + 60, 49 * 80 + 79};
    for (int cell : changed) cells[2 * cell] = 'X', cells[2 * cell + 1] = 0x1E;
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

// The bytes of one refresh of `screen` over `before`, from a fresh painter on a terminal with `abilities`.
std::string paintOver(const CellMemory& before, const CellMemory& screen, PaintOrder order,
                      const Terminal::TerminalAbilities& abilities) {
    ScreenPainter painter(abilities, order);
    std::string out;
    painter.refresh(viewOf(before), Placement{}, out);
    out.clear();
    painter.refresh(viewOf(screen), Placement{}, out);
    return out;
}

TEST(Painter, MovesRightByTabsAndUpByReverseIndexOnceItHasSetATabStopAtEveryColumn) {
    // One cell changes to x on a screen of shades (three bytes each to write again), and the cursor is shown
    // elsewhere: the bytes from the x to the cursor's showing are the move there.
    CellMemory shades = blankScreen();
    for (int cell = 0; cell < 4000; ++cell) shades[std::size_t(2 * cell)] = TextScreen::ShadeChar;
    const struct {
        const char* what;
        int row, column;  // the cursor's, from 0; the x is at row 10, column 10
        bool tabs;
        const char* expected;
    } cases[] = {
        {"two to the right, without tabs", 10, 13, false, "x\x1b[2C"},
        {"two to the right", 10, 13, true, "x\t\t"},
        {"three to the right", 10, 14, true, "x\t\t\t"},
        {"four to the right", 10, 15, true, "x\x1b[4C"},
        {"a row up, the column after", 9, 11, false, "x\x1bM"},
        {"a row up and two to the right", 9, 13, true, "x\x1bM\t\t"},
        {"two rows up: no shorter by reverse index", 8, 11, true, "x\x1b[9d"},
    };
    for (const auto& c : cases) {
        CellMemory after = shades;
        after[2 * (10 * 80 + 10)] = 'x';
        TextScreen::Snapshot view = viewOf(after);
        view.cursorVisible = true;
        view.cursorRow = c.row + 1;
        view.cursorColumn = c.column + 1;
        for (PaintOrder order : {PaintOrder::Rows, PaintOrder::Colours}) {
            ScreenPainter painter({ColourMode::TrueColour, false, Terminal::Repeats::None, c.tabs}, order);
            std::string out;
            painter.refresh(viewOf(shades), Placement{}, out);
            out.clear();
            painter.refresh(view, Placement{}, out);
            const std::size_t first = out.find('x'), last = out.find("\x1b[?25h");
            ASSERT_NE(first, std::string::npos);
            EXPECT_EQ(out.substr(first, last - first), c.expected) << c.what << ", " << orderName(order);
        }
    }
    // The tab stops are set on every full repaint, at the screen's columns, for a centred screen too.
    ScreenPainter painter({ColourMode::TrueColour, false, Terminal::Repeats::None, true});
    AnsiScreen terminal(50, 100);
    std::string out;
    const Placement centred = Terminal::placeScreen(50, 100, 50);
    painter.refresh(viewOf(shades), centred, out);
    terminal.feed(out);
    std::vector<int> screenColumns(80);
    for (int c = 0; c < 80; ++c) screenColumns[std::size_t(c)] = centred.left + c;
    EXPECT_EQ(terminal.tabStops(), screenColumns);
    EXPECT_EQ(differences(terminal, shades, 50, centred, ColourMode::TrueColour), "");
}

TEST(Painter, RepeatsARunOfOneGlyphWhereTheTerminalRepeatsItAndThatIsShorter) {
    const auto row = [](std::uint8_t character, std::uint8_t attribute, int length) {
        CellMemory cells = blankScreen();
        for (int c = 0; c < length; ++c) {
            cells[std::size_t(2 * (20 * 80 + 30 + c))] = character;
            cells[std::size_t(2 * (20 * 80 + 30 + c) + 1)] = attribute;
        }
        return cells;
    };
    const struct {
        const char* what;
        CellMemory after;
        Terminal::Repeats repeats;
        std::string expected;  // from the first glyph on
    } cases[] = {
        {"shades, where any glyph repeats", row(0xB1, 0x1E, 20), Terminal::Repeats::All, "\u2592\x1b[19b"},
        {"shades, where only ASCII repeats", row(0xB1, 0x1E, 3), Terminal::Repeats::Ascii, "\u2592\u2592\u2592"},
        {"two shades: REP is no shorter", row(0xB1, 0x1E, 2), Terminal::Repeats::All, "\u2592\u2592"},
        {"letters", row('a', 0x1E, 12), Terminal::Repeats::Ascii, "a\x1b[11b"},
        {"four letters: REP is no shorter", row('a', 0x1E, 5), Terminal::Repeats::Ascii, "aaaaa"},
        {"blank cells, sent as spaces", row(0xDB, 0x44, 40), Terminal::Repeats::Ascii, " \x1b[39b"},
        {"nowhere", row('a', 0x1E, 12), Terminal::Repeats::None, "aaaaaaaaaaaa"},
    };
    for (const auto& c : cases) {
        const Terminal::TerminalAbilities abilities{ColourMode::TrueColour, false, c.repeats, false};
        for (PaintOrder order : {PaintOrder::Rows, PaintOrder::Colours}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << orderName(order));
            ScreenPainter painter(abilities, order);
            AnsiScreen terminal(50, 80, c.repeats == Terminal::Repeats::All);
            std::string out;
            painter.refresh(viewOf(blankScreen()), Placement{}, out);
            terminal.feed(out);
            out.clear();
            painter.refresh(viewOf(c.after), Placement{}, out);
            // After the move to the run and its colours.
            std::size_t first = out.find("\x1b[21;31H") + 8;
            while (out.compare(first, 2, "\x1b[") == 0) first = out.find('m', first) + 1;
            EXPECT_EQ(out.substr(first, c.expected.size() + 1), c.expected + "\x1b") << testing::PrintToString(out);
            terminal.feed(out);
            EXPECT_TRUE(terminal.errors().empty()) << terminal.errors().front();
            EXPECT_EQ(differences(terminal, c.after, 50, Placement{}, ColourMode::TrueColour), "");
        }
    }
}

TEST(Painter, WritesACellThatShowsOnlyItsBackgroundAsASpaceInWhateverForegroundThePenHas) {
    CellMemory after = blankScreen();
    const std::uint8_t cells[][2] = {{'x', 0x1E}, {0xB2, 0x11}, {0xDB, 0x1C}, {0x00, 0x9C}, {'y', 0x1E}};
    for (std::size_t i = 0; i < std::size(cells); ++i) {
        after[2 * (20 * 80 + 30 + i)] = cells[i][0];
        after[2 * (20 * 80 + 30 + i) + 1] = cells[i][1];
    }
    // A shade whose foreground is its background's and a NUL show blue alone: spaces in whatever foreground
    // the pen has, yellow then light red.
    const std::string out = paintOver(blankScreen(), after, PaintOrder::Rows, ColourMode::Ansi16);
    const std::size_t first = out.find('x');
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(out.substr(first, out.find("\x1b[?2026l") - first), "x \x1b[91m\u2588 \x1b[93my");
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
        {"\t", 10, 24, false},     {"\t\t\t\t\t\t\t\t", 10, 79, false}, {"\x1bM", 9, 20, false},
        {"\x1b[H\x1bM", 0, 0, true},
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
    for (const char* relative : {"\x1b[C", "\x1b[2D", "\b", "\t"}) {
        AnsiScreen terminal(50, 80);
        terminal.feed(std::string("\x1b[5;80H#") + relative);
        EXPECT_FALSE(terminal.errors().empty()) << testing::PrintToString(std::string(relative));
    }
}

TEST(TestTerminal, KeepsTabStopsRepeatsGlyphsAndSetsItsPaletteAsTerminalsDo) {
    AnsiScreen terminal(5, 20);
    EXPECT_EQ(terminal.tabStops(), (std::vector<int>{8, 16}));
    terminal.feed("\x1b[3g\x1b[1;3H\x1bH\x1b[6G\x1bH\x1b[1;1H\tA\tB\tC");
    EXPECT_EQ(terminal.tabStops(), (std::vector<int>{2, 5}));
    EXPECT_EQ(terminal.at(0, 2).glyph, U'A');
    EXPECT_EQ(terminal.at(0, 5).glyph, U'B');
    EXPECT_EQ(terminal.at(0, 19).glyph, U'C') << "past the last stop, a tab goes to the last column";

    terminal.feed("\x1b[2;1H\u2591\x1b[3bx\x1b[b");
    EXPECT_EQ(terminal.at(1, 3).glyph, U'\u2591');
    EXPECT_EQ(terminal.at(1, 5).glyph, U'x') << "REP after REP repeats the same glyph";
    EXPECT_TRUE(terminal.errors().empty());
    terminal.feed("\x1b[3;1Hx\x1b[C\x1b[b");
    EXPECT_FALSE(terminal.errors().empty()) << "REP after a move";

    AnsiScreen asciiOnly(5, 20, false);
    asciiOnly.feed("a\x1b[3b");
    EXPECT_EQ(asciiOnly.at(0, 3).glyph, U'a');
    EXPECT_TRUE(asciiOnly.errors().empty());
    asciiOnly.feed("\u2591\x1b[3b");
    EXPECT_FALSE(asciiOnly.errors().empty()) << "REP of a glyph this terminal does not repeat";

    AnsiScreen palette(5, 20);
    palette.feed("\x1b]4;1;rgb:aa/00/00;9;rgb:ffff/5555/5555\x07\x1b]4;3;rgb:f/8/0\x1b\\");
    EXPECT_EQ(palette.shown({Colour::Kind::Indexed, 1}), (Colour{Colour::Kind::Rgb, 0xAA0000}));
    EXPECT_EQ(palette.shown({Colour::Kind::Indexed, 9}), (Colour{Colour::Kind::Rgb, 0xFF5555}));
    EXPECT_EQ(palette.shown({Colour::Kind::Indexed, 3}), (Colour{Colour::Kind::Rgb, 0xFF8800}));
    EXPECT_EQ(palette.shown({Colour::Kind::Indexed, 2}), (Colour{Colour::Kind::Indexed, 2}));
    palette.feed("\x1b]104;1\x1b\\");
    EXPECT_EQ(palette.shown({Colour::Kind::Indexed, 1}), (Colour{Colour::Kind::Indexed, 1}));
    palette.feed("\x1b]104\x07");
    EXPECT_EQ(palette.palette(), (std::array<std::optional<std::uint32_t>, 16>{}));
    EXPECT_TRUE(palette.errors().empty()) << palette.errors().front();
}
