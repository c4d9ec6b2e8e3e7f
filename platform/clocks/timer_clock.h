// The silent timer: the player told of its ticks at absolute deadlines, k x 2048 / 1193180 s after the start.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"

namespace Platform {

// Who tells the player of the ticks that have passed.
enum class TimerDriven {
    // A thread of its own, which sleeps to the deadline of each change of the player: for any display.
    ByAThread,
    // The main thread's waits (Clock::wakeBy and tell), which block until the next change the main thread
    // must see, a play event mostly: no thread, and one wake-up a frame. Only for a display whose waits
    // drive such a clock (the terminal's, and the headless one).
    ByTheWaits,
};

// The silent timer clock alone.
std::unique_ptr<Clock> openTimerClock(std::string description = "timer (silent)",
                                      TimerDriven driven = TimerDriven::ByAThread);

}  // namespace Platform
