// The clocks whose time passes by itself: the audio device, and the silent timer that stands in for it.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"

namespace Platform {

// The audio device's clock when one can be opened, else the silent timer clock (whose describe() says why).
std::unique_ptr<Clock> openRealTimeClock();
// The audio device's clock alone: nullptr, with `whyNot` saying why (SDL's words), when no device opens.
std::unique_ptr<Clock> openAudioClock(std::string& whyNot);
// The silent timer clock alone: one tick per absolute deadline, k x 2048 / 1193180 s after its start.
std::unique_ptr<Clock> openTimerClock(std::string description = "timer (silent)");

// Is a device that an audio clock let go of, because it did not close in time, still not closed? SDL's thread
// then still waits in the device, with whatever the driver buffered (the file driver's stdio stream, say),
// and std::exit, flushing every stream, would wait with it: the program flushes its own streams and ends
// with std::_Exit instead.
bool soundDeviceStuck();

}  // namespace Platform
