// The colour text screen: cell memory, cursor, print colour and print window, and the printing rules.
//
// The demo calls the services below as plain functions, on the main thread only. The cell memory is the
// one shared picture: effects write its bytes directly, backends read it through screenView() and show it
// on their own schedule (the platform asks them to refresh when the main thread is about to wait).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace TextScreen {

inline constexpr int Columns = 80;
inline constexpr int MaxRows = 50;
inline constexpr int CellMemoryBytes = Columns * MaxRows * 2;
inline constexpr std::uint8_t ShadeChar = 176;  // code page 437 light shade
inline constexpr std::uint8_t StartAttribute = 0x07;

using CellMemory = std::array<std::uint8_t, CellMemoryBytes>;

// What a backend needs to show the screen. `cells` holds rows x 80 x 2 meaningful bytes (character at 2n,
// attribute at 2n+1); `generation` changes whenever any byte, the size or the cursor state changes.
struct ScreenView {
    const CellMemory* cells;
    int rows;
    std::uint64_t generation;
    bool cursorVisible;
    int cursorRow;     // 1-based
    int cursorColumn;  // 1-based
};

ScreenView screenView();

// Program start: 80 x 25 colour text, spaces on 0x07, cursor (1, 1) shown, print attribute 0x07, print
// window rows 1 to 24. Called by runProgram before the demo's entry.
void resetScreen();

// The text of a screen, rows down to the last non-blank one, trailing blanks trimmed, code page 437 bytes as
// they stand: what a backend leaves of a final screen on a terminal or in a file.
std::string screenText(const ScreenView& screen);

// The error path's "on a new line": a new row unless the cursor is in column 1.
void startNewLine();

}  // namespace TextScreen

// Switch to colour text unless it is shown already. Start-up, first call.
void selectTextMode();
// (80, 50) or (80, 25). Same size: no effect. Otherwise every cell becomes a space on 0x07, the cursor goes
// to (1, 1) and is hidden, the print window is rows 1 to rows-1; the print attribute is kept. A display that
// cannot show the rows takes the error path.
void setScreenSize(int columns, int rows);
// Print window = all rows; cursor (1, 1).
void setFullPrintWindow();
// fg 0..31, bg 0..15: print attribute = 128*(fg div 16) + 16*(bg mod 8) + fg mod 16.
void setPrintColour(int foreground, int background);
// Row in the print window or the last row, column 1..80. Nothing is drawn.
void moveCursor(int row, int column);
// Each byte to the cursor cell in the print attribute, the cursor moving right, wrapping and scrolling.
void printText(std::string_view text);
// printText, then a new row.
void printLine(std::string_view text);
// The print window and the last row become spaces in the print attribute; cursor to the window's first
// row, column 1.
void clearScreen();
// Sets one byte of the cell memory: offset 0 .. rows*160-1, value 0..255.
void writeScreenByte(int offset, int value);
// Called by endProgram: a size other than at start is set back and cleared, cursor (1, 1); otherwise the
// content stays. The cursor shows again.
void restoreDisplay();
