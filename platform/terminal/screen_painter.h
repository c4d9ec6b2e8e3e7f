// Turns the cell memory into terminal output: only the cells that changed since the last refresh, the
// cursor moved only where the next cell is not already under it, colours set only where they change.
#pragma once

#include <array>
#include <cstddef>
#include <string>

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

class ScreenPainter {
public:
    explicit ScreenPainter(ColourMode mode = ColourMode::TrueColour);

    ColourMode mode() const { return mode_; }
    // Forget what the terminal shows (it was cleared, resized, or given to someone else meanwhile): the next
    // refresh clears it and paints every cell.
    void invalidate();

    // Appends the bytes that make the terminal show `screen` at `placement`, as one synchronized update
    // (mode 2026), and returns how many; 0, and nothing appended, when the terminal shows it already.
    // Assumes that only this painter has written to the terminal since the last refresh and that every
    // glyph takes one column.
    std::size_t refresh(const Pc::ScreenSnapshot& screen, const Placement& placement, std::string& out);

private:
    void moveTo(int row, int column, std::string& out);
    void cursorForward(int count, std::string& out);
    void setColours(std::uint8_t attribute, std::string& out);
    std::size_t coloursCost(std::uint8_t attribute);
    void writeCell(std::uint8_t character, std::uint8_t attribute, std::string& out);

    ColourMode mode_;
    std::array<std::string, 16> foreground_;  // SGR parameters for each PC colour, in mode_
    std::array<std::string, 8> background_;

    // What the terminal shows, as far as this painter knows.
    bool valid_ = false;
    Pc::CellMemory shown_{};
    int shownRows_ = 0;
    Placement shownPlacement_{};
    int penForeground_ = -1;  // -1: unknown
    int penBackground_ = -1;
    int penBlink_ = -1;
    int cursorRow_ = -1;  // terminal coordinates, -1: unknown
    int cursorColumn_ = -1;
    int cursorShown_ = -1;  // -1 unknown, 0 hidden, 1 shown
    std::string scratch_;   // for costing colour changes
};

}  // namespace Terminal
