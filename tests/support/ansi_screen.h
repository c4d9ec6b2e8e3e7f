// A small terminal for the tests: it reads what the painter writes (or what tmux's capture-pane -e gives)
// and keeps the cells, so that the output can be compared with the cell memory it came from. It knows
// only the sequences the painter and the display may use and reports anything else as an error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/code_page_437.h"
#include "platform/pc/screen_snapshot.h"

namespace TestTerminal {

struct Colour {
    enum class Kind : std::uint8_t { Default, Rgb, Indexed };  // Indexed: 256-colour or ANSI 0..15
    Kind kind = Kind::Default;
    std::uint32_t value = 0;
    bool operator==(const Colour&) const = default;
};

struct Cell {
    char32_t glyph = U' ';
    Colour foreground, background;
    bool blink = false;
    int writes = 0;  // how often this cell was written since the counters were last reset
};

// Does a terminal cell show PC cell (character, attribute), with `shows(colour, pc)` saying whether a colour
// shows PC colour pc? A PC cell that shows only its background shows as any blank glyph on its background, in
// any foreground, blinking or not.
template <typename Shows>
bool showsPcCell(const Cell& cell, std::uint8_t character, std::uint8_t attribute, Shows shows) {
    if (Pc::showsOnlyBackground(character, attribute))
        return (cell.glyph == U' ' || cell.glyph == Pc::Cp437Unicode[0xFF]) && shows(cell.background, (attribute >> 4) & 7);
    return cell.glyph == Pc::Cp437Unicode[character] && shows(cell.foreground, attribute & 15) &&
           shows(cell.background, (attribute >> 4) & 7) && cell.blink == bool(attribute & 0x80);
}

class AnsiScreen {
public:
    // `repeatsAll`: REP repeats any glyph, as xterm does; otherwise only ASCII, as tmux 3.3 does, and a REP
    // after any other glyph is an error.
    AnsiScreen(int rows, int columns, bool repeatsAll = true);

    // Feeds terminal output. Cursor moves: CUP (H), CUU (A), CUD (B), CUF (C), CUB (D), CHA (G), VPA (d),
    // CR, LF (down, keeping the column), BS, HT (to the next tab stop, or the last column), RI (ESC M, up);
    // tab stops: HTS (ESC H), TBC (CSI g, CSI 3 g), every 8 columns at first; REP (CSI n b) right after a
    // glyph; erase display (2J); SGR 0 5 25 30-37 39 40-47 49 90-97 100-107 38;2 48;2 38;5 48;5; private
    // modes ?2026 ?25 ?7 ?1049 h/l; the DA1 question (c), counted; OSC 4 (set colours 0-15: rgb:R/G/B, 1 to
    // 4 hex digits each) and OSC 104 (reset some or all), ended by BEL or ST. A move that would leave the
    // screen, or scroll it, is an error, and so is a relative move across the row (CUF, CUB, BS, HT) right
    // after a glyph in the last column: terminals differ in where the cursor is then. So are a synchronized
    // update ended that was not begun, and a sequence or UTF-8 character cut short (by a CAN, or by whatever
    // comes next); a CAN between sequences does nothing.
    void feed(std::string_view bytes);
    // Reads capture-pane -e -p output: one line per row from column 0, colours carried across lines.
    void feedCapture(std::string_view text);

    const Cell& at(int row, int column) const { return cells_[std::size_t(row * columns_ + column)]; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // Where the next glyph goes, from 0.
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }
    const std::vector<std::string>& errors() const { return errors_; }
    // A colour as the terminal shows it: one of the 16 whose palette entry OSC 4 set, as that RGB.
    Colour shown(const Colour& colour) const;
    // The palette entries OSC 4 has set and OSC 104 has not reset since.
    const std::array<std::optional<std::uint32_t>, 16>& palette() const { return palette_; }
    // The columns with a tab stop.
    std::vector<int> tabStops() const;

    // Counters since the last resetCounters: glyphs written, SGR sequences, cursor moves.
    int glyphs = 0, colourChanges = 0, cursorMoves = 0;
    int openSyncs = 0;  // ?2026h minus ?2026l
    int questions = 0;  // DA1
    bool cursorVisible = true;
    bool alternateScreen = false;  // ?1049: only noted; both screens share the cells
    // Fed bytes end inside a sequence or character.
    bool midSequence() const { return !held_.empty(); }
    void resetCounters();

private:
    void sequence(std::string_view parameters, char final);
    void sgr(std::string_view parameters);
    void osc(std::string_view text);
    void put(char32_t c);
    void error(std::string what);

    int rows_, columns_;
    bool repeatsAll_;
    std::vector<Cell> cells_;
    std::vector<bool> tabStops_;
    std::array<std::optional<std::uint32_t>, 16> palette_{};
    int row_ = 0, column_ = 0;
    std::optional<char32_t> repeatable_;  // the glyph just written, until anything else is
    Colour fg_, bg_;
    bool blink_ = false;
    std::string held_;  // an incomplete sequence or UTF-8 character
    std::vector<std::string> errors_;
};

}  // namespace TestTerminal
