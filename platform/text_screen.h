// The colour text screen: cell memory, cursor, print colour and print window, and the printing rules.
//
// The demo calls the services below as plain functions, on the main thread only. The cell memory is the one
// shared picture: effects write its bytes, and the platform hands it to the display to show whenever it has
// changed and the main thread is about to wait.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pc/screen_snapshot.h"

namespace TextScreen {

using Pc::CellMemory;
using Pc::CellMemoryBytes;
using Pc::Columns;
using Pc::MaxRows;
using Snapshot = Pc::ScreenSnapshot;

inline constexpr std::uint8_t ShadeChar = 176;  // code page 437 light shade
inline constexpr std::uint8_t StartAttribute = 0x07;

// The screen as it stands: cells, rows shown, cursor. The reference stays valid for the whole process.
const Snapshot& current();
// Changes whenever any cell byte, the size or the cursor changes (a write of the same value counts too).
std::uint64_t generation();

// Program start: 80 x 25 colour text, spaces on 0x07, cursor (1, 1) shown, print attribute 0x07, print
// window rows 1 to 24. Called by runProgram before the demo's entry.
void resetScreen();

// The error path's "on a new line": a new row unless the cursor is in column 1 with nothing pending.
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
