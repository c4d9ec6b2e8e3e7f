// What a display gives the machine: the screen shown, a keyboard, and a place for the main thread to wait.
//
// Displays: headless (a pretend display with scripted keys), terminal, window, web page. The machine calls
// these from the main thread only, except wake(), which the clock's thread calls too (through the callback
// the player was given). A clock whose time passes by itself drives the player on its own; the one clock that
// does not, the virtual clock of tests and recordings, is moved on by the display's waitUntil (Clock::moveOn),
// since only the wait knows how far it may go.
#pragma once

#include <functional>
#include <string>

#include "platform/pc/screen_snapshot.h"

namespace Platform {

class Clock;
class Keyboard;
class MusicQueue;

class Display {
public:
    virtual ~Display() = default;

    // runProgram, once the machine is built and before its entry runs: the display's keys go into `keys`
    // (keys that a script holds down from the start go in here), and `music` is the player, whose tick a
    // display that scripts keys by tick reads. Both stay valid until giveBack has returned, or in a loop
    // (platform/machine.h) until the run's end: there the display is started again by each run, with that
    // run's keyboard and player, and given back only once, after the last.
    virtual void start(Keyboard& keys, const MusicQueue& music) = 0;
    // setScreenSize, before it changes anything: show 80 x `rows` cells from now on; the first call takes the
    // display for the show (a terminal's alternate screen, say). False, with `whyNot` saying what was needed
    // and what the display has, when it cannot: the error path follows. Lines after its first one, if any, say
    // what the user can do about it (each within 80 columns); the error screen shows them below its prompt.
    virtual bool setRows(int rows, std::string& whyNot) = 0;
    // The main thread is about to wait and the screen has changed since it was last handed over: show it.
    // `screen` is the machine's live screen; a display that keeps it keeps a copy or the reference, which
    // stays valid until giveBack has returned, or until the next show when a loop's run has ended (the
    // loop's copy of the farewell, shown between runs).
    virtual void show(const Pc::ScreenSnapshot& screen) = 0;
    // Blocks the main thread until done() holds, taking keys in meanwhile; `clock` is the program's (the
    // terminal pauses it while the program is stopped; on the virtual clock the wait moves it on). done()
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
    virtual void giveBack(const Pc::ScreenSnapshot& finalScreen) = 0;
};

}  // namespace Platform
