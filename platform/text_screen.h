// The colour text screen of the machine: cell memory, cursor, print colour and print window, and the printing
// rules.
//
// The cell memory is the one shared picture: effects write its bytes (through writeScreenByte), and the
// machine hands it to the display to show whenever it has changed and the main thread is about to wait. The
// services in platform/services.h check their values and take the error path; what reaches the screen here
// is in range. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pc/screen_snapshot.h"

namespace Platform {

class TextScreen {
public:
    using CellMemory = Pc::CellMemory;
    using Snapshot = Pc::ScreenSnapshot;
    static constexpr int Columns = Pc::Columns;
    static constexpr int MaxRows = Pc::MaxRows;
    static constexpr int CellMemoryBytes = Pc::CellMemoryBytes;
    static constexpr std::uint8_t ShadeChar = 176;  // code page 437 light shade
    static constexpr std::uint8_t StartAttribute = 0x07;
    static constexpr int StartRows = 25;

    // Program start: 80 x 25 colour text, spaces on 0x07, cursor (1, 1) shown, print attribute 0x07, print
    // window rows 1 to 24.
    TextScreen();

    // The screen as it stands: cells, rows shown, cursor. The reference stays valid as long as the screen.
    const Snapshot& current() const { return shown_; }
    int rows() const { return shown_.rows; }
    // Changes whenever any cell byte, the size or the cursor changes (a write of the same value counts too).
    std::uint64_t generation() const { return generation_; }

    // 80 x `rows` (25 or 50): every cell a space on 0x07, the cursor at (1, 1) and hidden, the print window
    // rows 1 to rows-1; the print attribute is kept.
    void setSize(int rows);
    // Print window = all rows; cursor (1, 1).
    void setFullPrintWindow();
    void setPrintAttribute(std::uint8_t attribute) { printAttribute_ = attribute; }
    // May the cursor go to `row` (in the print window, or the last row) and `column` (1..80)?
    bool cursorPlaceValid(int row, int column) const;
    // To a place where cursorPlaceValid holds. Nothing is drawn.
    void moveCursor(int row, int column);
    // Each byte to the cursor cell in the print attribute, the cursor moving right, wrapping and scrolling.
    void printText(std::string_view text);
    // printText, then a new row.
    void printLine(std::string_view text);
    // The print window and the last row become spaces in the print attribute; cursor to the window's first
    // row, column 1.
    void clearScreen();
    // Is `offset` a byte of the rows shown?
    bool offsetValid(int offset) const { return offset >= 0 && offset < shown_.rows * Columns * 2; }
    // Sets one byte of the cell memory at a valid offset.
    void writeByte(int offset, std::uint8_t value) {
        shown_.cells[static_cast<std::size_t>(offset)] = value;
        ++generation_;
    }
    // The ending: a size other than at start is set back and cleared, cursor (1, 1); otherwise the content
    // stays. The cursor shows again.
    void restoreDisplay();
    // The error path's "on a new line": a new row unless the cursor is in column 1 with nothing pending.
    void startNewLine();

private:
    void setCell(int n, std::uint8_t character, std::uint8_t attribute);
    void setCursor(int row, int column);
    void fillBlank(int firstRow, int lastRow, std::uint8_t attribute);
    void newRow();
    void putCharacter(std::uint8_t character);

    Snapshot shown_;            // cells, rows and cursor: what a display shows
    bool wrapPending_ = false;  // a character went into column 80: the next one starts a new row
    std::uint8_t printAttribute_ = StartAttribute;
    int windowTop_ = 1;
    int windowBottom_ = StartRows - 1;
    std::uint64_t generation_ = 0;
};

}  // namespace Platform
