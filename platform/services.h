// The services the demo calls, on the machine that runProgram built and handed to its entry. Each names what
// it does to the machine; a value it cannot serve takes the error path ("Illegal function call"). Main
// thread only.
#pragma once

#include <string>
#include <string_view>

#include "platform/machine.h"

// ---- The text screen ----

// Switch to colour text unless it is shown already. Start-up, first call.
void selectTextMode(Platform::Machine& machine);
// (80, 50) or (80, 25). Same size: no effect. Otherwise every cell becomes a space on 0x07, the cursor goes
// to (1, 1) and is hidden, the print window is rows 1 to rows-1; the print attribute is kept. A display that
// cannot show the rows takes the error path.
void setScreenSize(Platform::Machine& machine, int columns, int rows);
// Print window = all rows; cursor (1, 1).
void setFullPrintWindow(Platform::Machine& machine);
// fg 0..31, bg 0..15: print attribute = 128*(fg div 16) + 16*(bg mod 8) + fg mod 16.
void setPrintColour(Platform::Machine& machine, int foreground, int background);
// Row in the print window or the last row, column 1..80. Nothing is drawn.
void moveCursor(Platform::Machine& machine, int row, int column);
// Each byte to the cursor cell in the print attribute, the cursor moving right, wrapping and scrolling.
void printText(Platform::Machine& machine, std::string_view text);
// printText, then a new row.
void printLine(Platform::Machine& machine, std::string_view text);
// The print window and the last row become spaces in the print attribute; cursor to the window's first
// row, column 1.
void clearScreen(Platform::Machine& machine);
// Sets one byte of the cell memory: offset 0 .. rows*160-1, value 0..255. The effects write every cell of
// every frame through it, so it is written here, where they can have it without a call.
[[noreturn]] void writeScreenByteOutOfRange(Platform::Machine& machine, int offset, int value);
inline void writeScreenByte(Platform::Machine& machine, int offset, int value) {
    if (!machine.screen.offsetValid(offset) || value < 0 || value > 255)
        writeScreenByteOutOfRange(machine, offset, value);
    machine.screen.writeByte(offset, static_cast<std::uint8_t>(value));
}
// Called by endProgram: a size other than at start is set back and cleared, cursor (1, 1); otherwise the
// content stays. The cursor shows again.
void restoreDisplay(Platform::Machine& machine);

// ---- Music, the play event and the keyboard ----

// Registers `handler` for the play event, raised when the player takes an entry while noteCount equals
// `threshold` (1..32). Start-up, before enablePlayEvent.
void setPlayHandler(Platform::Machine& machine, int threshold, Platform::PlayHandler handler);
// Turns the play event on.
void enablePlayEvent(Platform::Machine& machine);
// Parses `text` as a music string and queues its notes; starts the player if it is idle. Waits only while
// the queue is full (or, in foreground mode, until the music has played). An unknown command or a value
// out of range takes the error path.
void playMusic(Platform::Machine& machine, std::string_view text);
// A dispatch point: if the event is pending and not held, clears the bit and runs the handler with the
// event held; a raise meanwhile sets the bit again.
void checkEvents(Platform::Machine& machine);
// Returns when a key goes down (modifiers too; keys already buffered do not count) or the event is raised;
// at once if it is pending. The screen is shown first if it changed.
void waitKeyOrEvent(Platform::Machine& machine);
// Never waits: "" when the buffer is empty, else the oldest key, removed: one character, or a zero byte
// and the scan code for keys without a character.
std::string readKey(Platform::Machine& machine);
// No more dispatch; queue dropped, sound off, display restored, display and keyboard given back, then the
// clock stopped; exit status 0 (1 after the error path).
[[noreturn]] void endProgram(Platform::Machine& machine);
