// Turns the cell memory into terminal output: only the cells whose look changed since the last refresh,
// reached by the cheapest cursor move, colours set only where they change, a cell that shows only its
// background sent as a space in whatever foreground the pen has. Inside one synchronized update the order of
// the writes cannot be seen, so a refresh may write the changed cells row by row or colour by colour,
// whichever takes fewer bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/screen_snapshot.h"
#include "platform/terminal/colour_mode.h"

namespace Terminal {

// Where the screen sits on the terminal: the terminal's size and, 0-based, the terminal row and column of
// the screen's top-left cell. Cells beyond the terminal's edges are not drawn.
struct Placement {
    int terminalRows = Pc::MaxRows;
    int terminalColumns = Pc::Columns;
    int top = 0;
    int left = 0;
    bool operator==(const Placement&) const = default;
};

// Centred on a larger terminal; at the top-left, clipped, on a smaller one.
Placement placeScreen(int terminalRows, int terminalColumns, int screenRows);

// The order in which a refresh writes the changed cells.
enum class PaintOrder : std::uint8_t {
    Cheaper,  // each refresh both ways, the shorter one written
    Rows,     // top to bottom, left to right: each run of cells pays for its colours
    Colours,  // all cells of one colour pair (and blink), then the next pair: each pair set once
};

// Which glyphs the terminal repeats with REP (CSI n b) as it should: tmux 3.3 repeats only ASCII (after any
// other glyph it repeats nothing), GNU screen nothing at all.
enum class Repeats : std::uint8_t { None, Ascii, All };
// What the terminal repeats, by what it answered (the innermost multiplexer, and its DA2 kind, -1 for none):
// tmux only ASCII; xterm (41) and mlterm (24) any glyph, as measured; any other nothing, as far as we know.
Repeats repeatsOf(Multiplexer innermost, int secondaryKind);

// What the painter may write beyond what every terminal takes, as the display found it out.
struct TerminalAbilities {
    ColourMode mode = ColourMode::TrueColour;
    // The terminal's 16 colours have been set to the PC's (OSC 4; the display gives them back): the short SGR
    // 30-37, 90-97 and 40-47 then show the PC colours exactly, whatever `mode` is.
    bool pcPalette = false;
    Repeats repeats = Repeats::None;
    // The painter may clear the tab stops and set one at every column of the screen (the display sets the
    // terminal's own back when it leaves), to move right by tabs.
    bool tabStops = false;
};

class ScreenPainter {
public:
    explicit ScreenPainter(ColourMode mode = ColourMode::TrueColour, PaintOrder order = PaintOrder::Cheaper)
        : ScreenPainter(TerminalAbilities{mode}, order) {}
    explicit ScreenPainter(const TerminalAbilities& abilities, PaintOrder order = PaintOrder::Cheaper);

    ColourMode mode() const { return abilities_.mode; }
    const TerminalAbilities& abilities() const { return abilities_; }
    // The order the last refresh that wrote anything used: Rows or Colours. With Cheaper, each refresh is
    // written in the shorter, but for the few after the other order lost, which are written in this one.
    PaintOrder lastOrder() const { return lastOrder_; }
    // Forget what the terminal shows (it was cleared, resized, or given to someone else meanwhile): the next
    // refresh clears it and paints every cell.
    void invalidate();
    // While hurried (the show has fallen behind its music: the machine cannot keep up), each refresh is
    // written in row order alone, the quickest to work out, if not the shortest.
    void hurry(bool hurried) { hurried_ = hurried; }

    // Appends the bytes that make the terminal show `screen` at `placement`, as one synchronized update
    // (mode 2026), and returns how many; 0, and nothing appended, when the terminal shows it already.
    // Assumes that only this painter has written to the terminal since the last refresh, that every glyph
    // takes one column, that automatic wrap is off and that a line feed does not return the carriage. A refresh
    // that clears the terminal sets its tab stops too, when the abilities allow.
    std::size_t refresh(const Pc::ScreenSnapshot& screen, const Placement& placement, std::string& out);

    // What the painter believes the terminal's pen and cursor are; -1 where not known.
    struct Pen {
        int foreground = -1, background = -1, blink = -1;
        int row = -1, column = -1;  // terminal coordinates
    };

private:
    friend class Stroke;

    void setTabStops(const Placement& placement, int columns, std::string& out);

    TerminalAbilities abilities_;
    PaintOrder order_;
    PaintOrder lastOrder_ = PaintOrder::Rows;
    int otherSkips_ = 0;  // refreshes still to paint in lastOrder_ alone
    bool hurried_ = false;
    std::array<std::string, 16> foreground_;  // SGR parameters for each PC colour
    std::array<std::string, 8> background_;

    // What the terminal shows, as far as this painter knows.
    bool valid_ = false;
    // Each cell's look as painted (what it shows: a cell that shows only its background looks like any other
    // of that background), as the terminal shows it; during a refresh, the looks it paints. The cells
    // themselves are not kept: a row whose looks are as they were is left alone.
    std::array<std::uint16_t, Pc::Columns * Pc::MaxRows> looks_{};
    int shownRows_ = 0;
    bool tabStopsSet_ = false;  // at every column of the screen as placed
    Placement shownPlacement_{};
    Pen pen_;
    int cursorShown_ = -1;  // -1 unknown, 0 hidden, 1 shown

    // Reused from refresh to refresh, so that painting allocates nothing once warm.
    // The changed, visible cells in row order (row * 80 + column), at the front; room for every cell.
    std::vector<std::uint16_t> changed_;
    std::vector<std::uint16_t> byColour_;
    // The two orders' output: the first `size` bytes of a string kept at the largest size it has had, so that
    // painting writes over the last refresh's bytes instead of making room for its own first.
    struct Painted {
        std::string bytes;
        std::size_t size = 0;
        std::string_view view() const { return {bytes.data(), size}; }
    };
    Painted best_, trial_;
};

}  // namespace Terminal
