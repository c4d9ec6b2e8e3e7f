// What a backend gives the platform: a display, a clock that drives the player, and a keyboard.
//
// Backends: headless (virtual clock, scripted keys, no display), terminal, window. The platform calls
// these from the main thread only, except wake(), which the clock thread calls.
#pragma once

#include <functional>
#include <string>

#include "platform/text_screen.h"

namespace Platform {

class Backend {
public:
    virtual ~Backend() = default;

    // runProgram, before the entry: start the clock (the player is idle until the first playMusic).
    virtual void start() = 0;
    // setScreenSize, before it changes anything: can the display show 80 x `rows`? If not, `whyNot` says
    // what was needed and what the display has, and the error path follows.
    virtual bool showRows(int rows, std::string& whyNot) = 0;
    // The main thread is about to wait: show the screen if its generation changed since the last call.
    virtual void present(const TextScreen::ScreenView& screen) = 0;
    // Blocks the main thread until done() holds. done() reads only atomics and lock-guarded state. Returns
    // false when nothing can ever make it hold (no clock, no keys left).
    virtual bool waitUntil(const std::function<bool()>& done) = 0;
    // Is there a keyboard to wait for? The error path's wait for a fresh key is skipped without one.
    virtual bool hasKeyboard() = 0;
    // The player raised the event (clock thread, or main thread inside playMusic): end a wait.
    virtual void wake() = 0;
    // endProgram: stop the clock and the sound, give back display and keyboard. `finalScreen` is the screen
    // as the program leaves it (after restoreDisplay).
    virtual void shutdown(const TextScreen::ScreenView& finalScreen) = 0;
};

}  // namespace Platform
