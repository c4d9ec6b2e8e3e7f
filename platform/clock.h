// What drives the player: a clock, chosen by the program's entry apart from the display.
//
// Clocks: the audio device (its sample count is the clock, and the same thread renders the tone), the silent
// timer that sleeps to absolute deadlines (on a thread of its own, or in the main thread's waits), and the
// virtual clock of tests and recordings, which moves only when a wait asks it to. A clock drives the player
// it is started with (MusicQueue::advanceTicks); the player wakes the main thread through the callback the
// machine gave it when something happens.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace Platform {

class MusicQueue;

class Clock {
public:
    virtual ~Clock() = default;
    // runProgram, before the entry: starts driving `player` from its tick now() on. The player outlives
    // stop(); a clock is started at most once.
    virtual void start(MusicQueue& player) = 0;
    // endProgram, after the display is given back: stops driving the player and silences the sound (without
    // a click). Idempotent. Returns at once, or after a moment at most, even when the device has stalled.
    virtual void stop() = 0;
    // A display that gives the terminal back for a while (Ctrl-Z): sound and ticks stop, then carry on from
    // where they were.
    virtual void pause() {}
    virtual void resume() {}
    // What drives the player, for messages: "audio device (48000 Hz, 512 samples)" or "timer (silent)".
    virtual std::string describe() const = 0;

    // When the sound of tick `tick` (the player's count) is heard, on the steady clock: the machine shows what
    // the event of that tick drew at that moment, so that the picture neither leads nor lags its notes. Exact
    // for the timer (its ticks are heard as they are given); estimated from the callbacks' timing for the
    // audio device, which renders ahead of what it plays. Nothing for a clock without wall time, or one
    // that cannot tell yet: the screen is then shown at once. Main thread.
    virtual std::optional<std::chrono::steady_clock::time_point> heardAt(std::uint64_t tick) const {
        (void)tick;
        return std::nullopt;
    }

    // A clock whose time passes by itself but which has no thread of its own (the silent timer in a
    // terminal): the waits tell the player of the ticks that have passed (tell), as soon as they wake and
    // before they look whether they are done, and block at most until wakeBy(), the moment of the next change
    // the main thread must see; nothing when none is due. Other clocks need neither. Main thread.
    virtual std::optional<std::chrono::steady_clock::time_point> wakeBy() { return std::nullopt; }
    virtual void tell() {}
    // Such a clock finds the waits coming late to the player's events (the machine cannot keep up with the
    // music): a display may then show each frame the way that is quickest to work out, not the shortest.
    virtual bool behind() const { return false; }

    // Does time pass by itself (a device, a thread), or only when a wait moves it on?
    virtual bool passesByItself() const { return true; }
    // A clock whose time does not pass by itself: moves time on to the player's next change or to tick
    // `limit`, whichever comes first. False, moving nothing, when neither will ever come.
    virtual bool moveOn(std::uint64_t limit) {
        (void)limit;
        return false;
    }
};

}  // namespace Platform
