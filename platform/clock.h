// Real-time clock sources for the player, shared by the terminal and window backends.
//
// A clock drives MusicQueue::advanceTicks from its own thread; the player itself wakes the main thread
// (through Backend::wake) when it raises the play event. With an audio device the device's sample count is
// the clock and the same thread renders the tone; without one, a timer thread sleeping to absolute
// deadlines keeps the same pace in silence.
#pragma once

#include <memory>
#include <string>

namespace Platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Starts driving the player, from tick MusicQueue::now() on.
    virtual void start() = 0;
    // Stops driving the player and silences the sound (without a click). Idempotent.
    virtual void stop() = 0;
    // Stops the sound and the thread for a while (Ctrl-Z) and carries on from where it was.
    virtual void pause() = 0;
    virtual void resume() = 0;
    // What drives the player, for messages: "audio device (48000 Hz, 512 samples)" or "timer (silent)".
    virtual std::string describe() const = 0;
};

// The audio device's clock when one can be opened, else the silent timer clock.
std::unique_ptr<Clock> openRealTimeClock();
// The silent timer clock alone.
std::unique_ptr<Clock> openTimerClock();

}  // namespace Platform
