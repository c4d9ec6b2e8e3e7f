// The colour text screen's state and its printing rules.
#include "platform/text_screen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/program.h"

namespace TextScreen {
namespace {

constexpr int StartRows = 25;

struct State {
    CellMemory cells{};
    int rows = StartRows;
    int cursorRow = 1;
    int cursorColumn = 1;  // 81 after the last column: the next character starts a new row
    bool cursorVisible = true;
    std::uint8_t printAttribute = StartAttribute;
    int windowTop = 1;
    int windowBottom = StartRows - 1;
    std::uint64_t generation = 0;
};

State screen;

void fillBlank(int firstRow, int lastRow, std::uint8_t attribute) {
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const int n = (row - 1) * Columns + column;
            screen.cells[2 * n] = ' ';
            screen.cells[2 * n + 1] = attribute;
        }
    }
    ++screen.generation;
}

void resize(int rows) {
    screen.rows = rows;
    fillBlank(1, MaxRows, StartAttribute);
    screen.cursorRow = 1;
    screen.cursorColumn = 1;
    screen.windowTop = 1;
    screen.windowBottom = rows - 1;
}

// A new row begins in column 1; from the window's last row the window scrolls up one row.
void newRow() {
    screen.cursorColumn = 1;
    if (screen.cursorRow >= screen.windowBottom) {
        const int top = screen.windowTop;
        const int bottom = screen.windowBottom;
        std::copy(screen.cells.begin() + top * Columns * 2, screen.cells.begin() + bottom * Columns * 2,
                  screen.cells.begin() + (top - 1) * Columns * 2);
        fillBlank(bottom, bottom, screen.printAttribute);
        screen.cursorRow = bottom;
    } else {
        ++screen.cursorRow;
    }
    ++screen.generation;
}

void putCharacter(std::uint8_t character) {
    if (screen.cursorColumn > Columns) newRow();
    const int n = (screen.cursorRow - 1) * Columns + (screen.cursorColumn - 1);
    screen.cells[2 * n] = character;
    screen.cells[2 * n + 1] = screen.printAttribute;
    ++screen.cursorColumn;
    ++screen.generation;
}

std::string arguments(std::string_view name, int a, int b) {
    return std::string(name) + " (" + std::to_string(a) + ", " + std::to_string(b) + ")";
}

}  // namespace

ScreenView screenView() {
    return ScreenView{&screen.cells, screen.rows, screen.generation, screen.cursorVisible, screen.cursorRow,
                      std::min(screen.cursorColumn, Columns)};
}

void resetScreen() {
    const std::uint64_t generation = screen.generation;
    screen = State{};
    fillBlank(1, MaxRows, StartAttribute);
    screen.generation = generation + 1;
}

std::string screenText(const TextScreen::ScreenView& screen) {
    std::string text;
    int lastRow = -1;
    std::vector<std::string> rows(screen.rows);
    for (int row = 0; row < screen.rows; ++row) {
        std::string& line = rows[row];
        for (int column = 0; column < Columns; ++column) {
            line.push_back(static_cast<char>((*screen.cells)[2 * (row * Columns + column)]));
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
        if (!line.empty()) lastRow = row;
    }
    for (int row = 0; row <= lastRow; ++row) text += rows[row] + "\n";
    return text;
}

void startNewLine() {
    if (screen.cursorColumn != 1) newRow();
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
    if (rows == screen.rows) return;
    std::string whyNot;
    if (!Platform::backend().showRows(rows, whyNot)) {
        Platform::illegalFunctionCall(arguments("setScreenSize", columns, rows) + ": " + whyNot);
    }
    resize(rows);
    screen.cursorVisible = false;
}

void setFullPrintWindow() {
    screen.windowTop = 1;
    screen.windowBottom = screen.rows;
    screen.cursorRow = 1;
    screen.cursorColumn = 1;
    ++screen.generation;
}

void setPrintColour(int foreground, int background) {
    if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
        Platform::illegalFunctionCall(arguments("setPrintColour", foreground, background));
    }
    screen.printAttribute =
        static_cast<std::uint8_t>(128 * (foreground / 16) + 16 * (background % 8) + foreground % 16);
}

void moveCursor(int row, int column) {
    const bool rowOk = (row >= screen.windowTop && row <= screen.windowBottom) || row == screen.rows;
    if (!rowOk || column < 1 || column > Columns) {
        Platform::illegalFunctionCall(arguments("moveCursor", row, column));
    }
    screen.cursorRow = row;
    screen.cursorColumn = column;
    ++screen.generation;
}

void printText(std::string_view text) {
    if (screen.cursorColumn != 1 && static_cast<int>(text.size()) > Columns - screen.cursorColumn + 1) {
        newRow();
    }
    for (char c : text) putCharacter(static_cast<std::uint8_t>(c));
}

void printLine(std::string_view text) {
    printText(text);
    newRow();
}

void clearScreen() {
    fillBlank(screen.windowTop, screen.windowBottom, screen.printAttribute);
    if (screen.windowBottom != screen.rows) fillBlank(screen.rows, screen.rows, screen.printAttribute);
    screen.cursorRow = screen.windowTop;
    screen.cursorColumn = 1;
}

void writeScreenByte(int offset, int value) {
    if (offset < 0 || offset >= screen.rows * Columns * 2 || value < 0 || value > 255) {
        Platform::illegalFunctionCall(arguments("writeScreenByte", offset, value));
    }
    screen.cells[offset] = static_cast<std::uint8_t>(value);
    ++screen.generation;
}

void restoreDisplay() {
    if (screen.rows != StartRows) resize(StartRows);
    screen.cursorVisible = true;
    ++screen.generation;
}
