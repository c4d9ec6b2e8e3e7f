// The silent timer: a thread that sleeps to absolute deadlines, one tick each.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"

namespace Platform {

// The silent timer clock alone: one tick per absolute deadline, k x 2048 / 1193180 s after its start.
std::unique_ptr<Clock> openTimerClock(std::string description = "timer (silent)");

}  // namespace Platform
