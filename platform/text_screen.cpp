// The colour text screen's state and its printing rules.
#include "platform/text_screen.h"

#include <algorithm>

namespace Platform {

// Keeps the screen as pairs of character and attribute bytes and prints into them. Text passes
// from printText through putCharacter to setCell, with newRow starting rows and scrolling the
// print window. Jumps of the cursor go through setCursor, which also cancels a wrap left pending
// at column 80. Neither setCell nor setCursor raises generation_; the methods that use them do.
TextScreen::TextScreen() { fillBlank(1, MaxRows, StartAttribute); }

void TextScreen::setCell(int n, std::uint8_t character, std::uint8_t attribute) {
    shown_.cells[static_cast<std::size_t>(2 * n)] = character;
    shown_.cells[static_cast<std::size_t>(2 * n + 1)] = attribute;
}

void TextScreen::setCursor(int row, int column) {
    shown_.cursorRow = row;
    shown_.cursorColumn = column;
    wrapPending_ = false;
}

void TextScreen::fillBlank(int firstRow, int lastRow, std::uint8_t attribute) {
    for (int n = (firstRow - 1) * Columns; n < lastRow * Columns; ++n) setCell(n, ' ', attribute);
    ++generation_;
}

void TextScreen::setSize(int rows) {
    shown_.rows = rows;
    fillBlank(1, MaxRows, StartAttribute);
    setCursor(1, 1);
    windowTop_ = 1;
    windowBottom_ = rows - 1;
    shown_.cursorVisible = false;
}

// A new row begins in column 1; from the window's last row the window scrolls up one row.
void TextScreen::newRow() {
    CellMemory& cells = shown_.cells;
    // A cursor on the last row below the window takes this branch too: with window rows 1 to 24
    // and the cursor on row 25, the window scrolls, row 25 stays and printing goes on in row 24.
    if (shown_.cursorRow >= windowBottom_) {
        const int top = windowTop_;
        const int bottom = windowBottom_;
        std::copy(cells.begin() + top * Columns * 2, cells.begin() + bottom * Columns * 2,
                  cells.begin() + (top - 1) * Columns * 2);
        fillBlank(bottom, bottom, printAttribute_);
        setCursor(bottom, 1);
    } else {
        setCursor(shown_.cursorRow + 1, 1);
    }
    ++generation_;
}

void TextScreen::putCharacter(std::uint8_t character) {
    if (wrapPending_) newRow();
    setCell((shown_.cursorRow - 1) * Columns + (shown_.cursorColumn - 1), character, printAttribute_);
    // The column stays 80 until another character comes, so filling the window's last row does not
    // scroll it yet.
    if (shown_.cursorColumn == Columns) wrapPending_ = true;
    else ++shown_.cursorColumn;
    ++generation_;
}

void TextScreen::setFullPrintWindow() {
    windowTop_ = 1;
    windowBottom_ = shown_.rows;
    setCursor(1, 1);
    ++generation_;
}

bool TextScreen::cursorPlaceValid(int row, int column) const {
    const bool rowOk = (row >= windowTop_ && row <= windowBottom_) || row == shown_.rows;
    return rowOk && column >= 1 && column <= Columns;
}

void TextScreen::moveCursor(int row, int column) {
    setCursor(row, column);
    ++generation_;
}

void TextScreen::printText(std::string_view text) {
    // From column 78 three bytes still fit (80 - 78 + 1); four start a new row first. Text longer
    // than a row wraps in putCharacter.
    const int left = wrapPending_ ? 0 : Columns - shown_.cursorColumn + 1;
    if (shown_.cursorColumn != 1 && static_cast<int>(text.size()) > left) newRow();
    for (char c : text) putCharacter(static_cast<std::uint8_t>(c));
}

void TextScreen::printLine(std::string_view text) {
    printText(text);
    newRow();
}

void TextScreen::clearScreen() {
    fillBlank(windowTop_, windowBottom_, printAttribute_);
    if (windowBottom_ != shown_.rows) fillBlank(shown_.rows, shown_.rows, printAttribute_);
    setCursor(windowTop_, 1);
}

void TextScreen::restoreDisplay() {
    if (shown_.rows != StartRows) {
        setSize(StartRows);
    }
    // Must follow setSize, which hides the cursor.
    shown_.cursorVisible = true;
    ++generation_;
}

void TextScreen::startNewLine() {
    if (shown_.cursorColumn != 1) newRow();
}

}  // namespace Platform
