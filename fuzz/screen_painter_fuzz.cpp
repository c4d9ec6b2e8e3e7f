// The screen painter over any sequence of frames, read back by the tests' own terminal. The first bytes give
// the colour mode and the terminal's size; then each step changes the screen (cells, a run of cells, the
// rows, the cursor, one of the show's own frames, every byte at random), or the terminal (someone else
// writes on it, or it is resized), and the painter refreshes, unless the step's top bit says to wait.
//
// Properties, after every refresh: the terminal shows exactly the cell memory as placed (glyph, colours
// and blink of every cell it can show; nothing outside the screen), with the cursor shown or hidden and in
// its cell; the output is one whole synchronized update that the terminal understands; and a second
// refresh of the same screen writes nothing.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/pc/code_page_437.h"
#include "platform/pc/palette.h"
#include "platform/terminal/screen_painter.h"
#include "tests/support/ansi_screen.h"
#include "tests/support/demo_run.h"

using Terminal::ColourMode;
using TestTerminal::AnsiScreen;
using TestTerminal::Colour;

namespace {

// Each refresh is read back and compared cell by cell; more than this many in one input add little.
constexpr int MaxRefreshes = 64;

// The colour the terminal must hold for PC colour `pc` (0..15 foreground, 0..7 background).
Colour expectedColour(int pc, ColourMode mode) {
    switch (mode) {
    case ColourMode::TrueColour: return {Colour::Kind::Rgb, Pc::Palette[std::size_t(pc)].packed()};
    case ColourMode::Palette256: return {Colour::Kind::Indexed, Terminal::PcColour256[std::size_t(pc)]};
    case ColourMode::Ansi16: return {Colour::Kind::Indexed, std::uint32_t((pc & 8) + Terminal::ansiColour(pc))};
    }
    return {};
}

std::string where(int row, int column) { return "cell (" + std::to_string(row) + ", " + std::to_string(column) + ")"; }

void checkShows(const AnsiScreen& terminal, const Pc::ScreenSnapshot& screen, const Terminal::Placement& p,
                ColourMode mode) {
    FUZZ_CHECK(terminal.errors().empty(), "the terminal did not understand: " + terminal.errors().front());
    FUZZ_CHECK(terminal.openSyncs == 0, "synchronized updates left open: " + std::to_string(terminal.openSyncs));
    for (int r = 0; r < terminal.rows(); ++r)
        for (int c = 0; c < terminal.columns(); ++c) {
            const TestTerminal::Cell& cell = terminal.at(r, c);
            const int sr = r - p.top, sc = c - p.left;
            if (sr < 0 || sr >= screen.rows || sc < 0 || sc >= Pc::Columns) {
                FUZZ_CHECK(cell.glyph == U' ' && cell.foreground == Colour{} && cell.background == Colour{},
                           where(r, c) + " outside the screen was drawn on");
                continue;
            }
            const std::uint8_t ch = screen.character(sr, sc), at = screen.attribute(sr, sc);
            // A cell that shows only its background may be any blank glyph in any foreground.
            const auto shows = [mode](const Colour& colour, int pc) { return colour == expectedColour(pc, mode); };
            FUZZ_CHECK(TestTerminal::showsPcCell(cell, ch, at, shows),
                       where(r, c) + " shows the wrong glyph or colours for character " + std::to_string(ch) +
                           ", attribute " + std::to_string(at));
        }
    FUZZ_CHECK(terminal.cursorVisible == screen.cursorVisible, "the cursor is shown or hidden wrongly");
    const int row = p.top + screen.cursorRow - 1, column = p.left + screen.cursorColumn - 1;
    if (screen.cursorVisible && row < p.terminalRows && column < p.terminalColumns)
        FUZZ_CHECK(
            terminal.cursorRow() == row && terminal.cursorColumn() == column,
            "the cursor is at " + where(terminal.cursorRow(), terminal.cursorColumn()) + ", not " + where(row, column));
}

const DemoRun& show() {
    static const DemoRun run = runDemo();
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr ColourMode Modes[3] = {ColourMode::TrueColour, ColourMode::Palette256, ColourMode::Ansi16};
    Fuzz::Bytes in(data, size);
    const ColourMode mode = Modes[in.byte() % 3];
    int terminalRows = 1 + in.byte() % 70, terminalColumns = 1 + in.byte() % 120;

    Terminal::ScreenPainter painter(mode);
    auto terminal = std::make_unique<AnsiScreen>(terminalRows, terminalColumns);
    Pc::ScreenSnapshot screen;
    for (std::size_t i = 0; i < screen.cells.size(); i += 2) screen.cells[i] = ' ', screen.cells[i + 1] = 0x07;
    screen.rows = 50;
    screen.cursorVisible = false;

    bool painted = false;
    for (int refreshes = 0; !in.empty() && refreshes < MaxRefreshes;) {
        const std::uint8_t step = in.byte();
        switch (step & 0x7F) {
        case 0:
            for (int n = 1 + in.byte() % 16; n > 0; --n) {
                const std::size_t cell = std::size_t(in.word() % 4000);
                screen.cells[2 * cell] = in.byte();
                screen.cells[2 * cell + 1] = in.byte();
            }
            break;
        case 1: {
            const int start = in.word() % 4000, length = in.byte() * 4;
            const std::uint8_t ch = in.byte(), at = in.byte();
            for (int cell = start; cell < std::min(start + length, 4000); ++cell)
                screen.cells[std::size_t(2 * cell)] = ch, screen.cells[std::size_t(2 * cell + 1)] = at;
            break;
        }
        case 2: screen.rows = screen.rows == 50 ? 25 : 50; break;
        case 3: {
            const std::uint8_t b = in.byte();
            screen.cursorVisible = b & 1;
            screen.cursorRow = 1 + in.byte() % screen.rows;
            screen.cursorColumn = 1 + in.byte() % Pc::Columns;
            break;
        }
        case 4: screen.cells = show().frames.at(std::size_t(in.word() % show().frames.size())).cells; break;
        case 5: {
            Fuzz::Random random(std::uint64_t(in.word()));
            for (std::uint8_t& byte : screen.cells) byte = std::uint8_t(random.next());
            break;
        }
        case 6: {
            // Someone else writes on the terminal; the painter is told to forget what it shows.
            const int r = in.byte() % terminalRows, c = in.byte() % terminalColumns;
            terminal->feed("\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H\x1b[31;42mx");
            painter.invalidate();
            break;
        }
        case 7:
            terminalRows = 1 + in.byte() % 70;
            terminalColumns = 1 + in.byte() % 120;
            terminal = std::make_unique<AnsiScreen>(terminalRows, terminalColumns);
            painter.invalidate();
            break;
        default: break;
        }
        if (step & 0x80 && !in.empty()) continue;

        ++refreshes;
        const Terminal::Placement placement = Terminal::placeScreen(terminalRows, terminalColumns, screen.rows);
        std::string out;
        const std::size_t written = painter.refresh(screen, placement, out);
        FUZZ_CHECK(written == out.size(),
                   "refresh counted " + std::to_string(written) + " of " + std::to_string(out.size()) + " bytes");
        FUZZ_CHECK(painted || written > 0, "the first refresh wrote nothing");
        if (written > 0)
            FUZZ_CHECK(out.rfind("\x1b[?2026h", 0) == 0 && out.size() >= 16 &&
                           out.compare(out.size() - 8, 8, "\x1b[?2026l") == 0,
                       "a refresh that is not one synchronized update");
        painted = true;
        terminal->feed(out);
        checkShows(*terminal, screen, placement, mode);
        std::string again;
        FUZZ_CHECK(painter.refresh(screen, placement, again) == 0 && again.empty(),
                   "the same screen again wrote " + std::to_string(again.size()) + " bytes");
    }
    return 0;
}
