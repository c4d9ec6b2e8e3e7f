// The keyboard buffer: keys that displays report, read by the demo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Never waits: "" when the buffer is empty, else the oldest key, removed: one character, or a zero byte
// and the scan code for keys without a character.
std::string readKey();

namespace Keyboard {

// Keys beyond this many, unread, are lost until some are read.
inline constexpr std::size_t BufferSize = 15;

// A key went down. `key` is what readKey will give for it: one character, or "\0" and a scan code; empty
// for a key that reads nothing (Shift, Ctrl or Alt alone). Any thread; the caller wakes the main thread's
// wait if it is not the main thread.
void keyDown(std::string_view key);
// Counts every keyDown: a wait ends when it changes.
std::uint64_t keyDownCount();
// Program start: empty buffer, no read hook.
void resetKeyboard();
// Tests: called on the main thread after every readKey that gave a key, to let time pass while it is read.
void setReadHook(void (*hook)());

}  // namespace Keyboard
