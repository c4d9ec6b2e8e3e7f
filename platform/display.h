// What a display gives the platform: the screen shown, a keyboard, and a place for the main thread to wait.
//
// Displays: headless (a pretend display with scripted keys), terminal, window. The platform calls these from the
// main thread only, except wake(), which the clock's thread calls too. A display never drives time: the clock
// handed to runProgram does (the headless display moves a virtual clock on while it waits).
#pragma once

#include <functional>
#include <string>

#include "platform/text_screen.h"

namespace Platform {

class Clock;

// How long a display that shows the final screen (the window; a recording, which follows it) holds one with
// text on it, the farewell, before it goes. A final screen without text (a show stopped by a key) is not held.
inline constexpr int FarewellHoldMilliseconds = 2000;

class Display {
public:
    virtual ~Display() = default;

    // runProgram, once the program's state is fresh and before its entry runs (keys that a script holds down
    // from the start go into the buffer here).
    virtual void start() {}
    // setScreenSize, before it changes anything: show 80 x `rows` cells from now on; the first call takes the
    // display for the show (a terminal's alternate screen, say). False, with `whyNot` saying what was needed
    // and what the display has, when it cannot: the error path follows.
    virtual bool setRows(int rows, std::string& whyNot) = 0;
    // The main thread is about to wait and the screen has changed since it was last handed over: show it.
    // `screen` is the live screen (TextScreen::current()); a display that keeps it keeps a copy or the
    // reference, which stays valid.
    virtual void show(const TextScreen::Snapshot& screen) = 0;
    // Blocks the main thread until done() holds, taking keys in meanwhile; `clock` is the program's (the
    // terminal pauses it while the program is stopped, the headless display moves a virtual one on). done()
    // reads only atomics and lock-guarded state. False when nothing can ever make it hold (no clock, no
    // keys left).
    virtual bool waitUntil(const std::function<bool()>& done, Clock& clock) = 0;
    // Is there a keyboard to wait for? The error path's wait for a fresh key is skipped without one.
    virtual bool hasKeyboard() = 0;
    // The player raised the event or took an entry that playMusic waits for (the clock's thread, or the main
    // thread inside playMusic): end a wait.
    virtual void wake() = 0;
    // endProgram, once the queue is dropped and the sound silent, before the clock stops (a clock whose
    // device has stalled must not keep the display): give display and keyboard back. `finalScreen` is the
    // screen as the program leaves it (after restoreDisplay).
    virtual void giveBack(const TextScreen::Snapshot& finalScreen) = 0;
};

}  // namespace Platform
