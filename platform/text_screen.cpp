// The colour text screen's state and its printing rules.
#include "platform/text_screen.h"

#include <algorithm>
#include <string>

#include "platform/display.h"
#include "platform/platform_internal.h"
#include "platform/program.h"

namespace TextScreen {
namespace {

constexpr int StartRows = 25;

struct State {
    Snapshot shown;            // cells, rows and cursor: what a display shows
    bool wrapPending = false;  // a character went into column 80: the next one starts a new row
    std::uint8_t printAttribute = StartAttribute;
    int windowTop = 1;
    int windowBottom = StartRows - 1;
    std::uint64_t generation = 0;
};

State state;

void setCell(int n, std::uint8_t character, std::uint8_t attribute) {
    state.shown.cells[std::size_t(2 * n)] = character;
    state.shown.cells[std::size_t(2 * n + 1)] = attribute;
}

void setCursor(int row, int column) {
    state.shown.cursorRow = row;
    state.shown.cursorColumn = column;
    state.wrapPending = false;
}

void fillBlank(int firstRow, int lastRow, std::uint8_t attribute) {
    for (int n = (firstRow - 1) * Columns; n < lastRow * Columns; ++n) setCell(n, ' ', attribute);
    ++state.generation;
}

void resize(int rows) {
    state.shown.rows = rows;
    fillBlank(1, MaxRows, StartAttribute);
    setCursor(1, 1);
    state.windowTop = 1;
    state.windowBottom = rows - 1;
}

// A new row begins in column 1; from the window's last row the window scrolls up one row.
void newRow() {
    CellMemory& cells = state.shown.cells;
    if (state.shown.cursorRow >= state.windowBottom) {
        const int top = state.windowTop;
        const int bottom = state.windowBottom;
        std::copy(cells.begin() + top * Columns * 2, cells.begin() + bottom * Columns * 2,
                  cells.begin() + (top - 1) * Columns * 2);
        fillBlank(bottom, bottom, state.printAttribute);
        setCursor(bottom, 1);
    } else {
        setCursor(state.shown.cursorRow + 1, 1);
    }
    ++state.generation;
}

void putCharacter(std::uint8_t character) {
    if (state.wrapPending) newRow();
    setCell((state.shown.cursorRow - 1) * Columns + (state.shown.cursorColumn - 1), character, state.printAttribute);
    if (state.shown.cursorColumn == Columns) state.wrapPending = true;
    else ++state.shown.cursorColumn;
    ++state.generation;
}

std::string arguments(std::string_view name, int a, int b) {
    return std::string(name) + " (" + std::to_string(a) + ", " + std::to_string(b) + ")";
}

}  // namespace

const Snapshot& current() { return state.shown; }

std::uint64_t generation() { return state.generation; }

void resetScreen() {
    const std::uint64_t generation = state.generation;
    state = State{};
    fillBlank(1, MaxRows, StartAttribute);
    state.generation = generation + 1;
}

void startNewLine() {
    if (state.shown.cursorColumn != 1) newRow();
}

}  // namespace TextScreen

using namespace TextScreen;

void selectTextMode() {
    // The display is always colour text; nothing to switch.
}

void setScreenSize(int columns, int rows) {
    if (columns != Columns || (rows != 25 && rows != 50)) {
        Platform::illegalFunctionCall(arguments("setScreenSize", columns, rows));
    }
    if (rows == state.shown.rows) return;
    std::string whyNot;
    if (!Platform::display().setRows(rows, whyNot)) {
        Platform::illegalFunctionCall(arguments("setScreenSize", columns, rows) + ": " + whyNot);
    }
    resize(rows);
    state.shown.cursorVisible = false;
}

void setFullPrintWindow() {
    state.windowTop = 1;
    state.windowBottom = state.shown.rows;
    setCursor(1, 1);
    ++state.generation;
}

void setPrintColour(int foreground, int background) {
    if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
        Platform::illegalFunctionCall(arguments("setPrintColour", foreground, background));
    }
    state.printAttribute = static_cast<std::uint8_t>(128 * (foreground / 16) + 16 * (background % 8) + foreground % 16);
}

void moveCursor(int row, int column) {
    const bool rowOk = (row >= state.windowTop && row <= state.windowBottom) || row == state.shown.rows;
    if (!rowOk || column < 1 || column > Columns) {
        Platform::illegalFunctionCall(arguments("moveCursor", row, column));
    }
    setCursor(row, column);
    ++state.generation;
}

void printText(std::string_view text) {
    const int left = state.wrapPending ? 0 : Columns - state.shown.cursorColumn + 1;
    if (state.shown.cursorColumn != 1 && static_cast<int>(text.size()) > left) newRow();
    for (char c : text) putCharacter(static_cast<std::uint8_t>(c));
}

void printLine(std::string_view text) {
    printText(text);
    newRow();
}

void clearScreen() {
    fillBlank(state.windowTop, state.windowBottom, state.printAttribute);
    if (state.windowBottom != state.shown.rows) fillBlank(state.shown.rows, state.shown.rows, state.printAttribute);
    setCursor(state.windowTop, 1);
}

void writeScreenByte(int offset, int value) {
    if (offset < 0 || offset >= state.shown.rows * Columns * 2 || value < 0 || value > 255) {
        Platform::illegalFunctionCall(arguments("writeScreenByte", offset, value));
    }
    state.shown.cells[std::size_t(offset)] = static_cast<std::uint8_t>(value);
    ++state.generation;
}

void restoreDisplay() {
    if (state.shown.rows != StartRows) resize(StartRows);
    state.shown.cursorVisible = true;
    ++state.generation;
}
