// The clocks whose time passes by itself: the audio device, and the silent timer that stands in for it.
#pragma once

#include <memory>

#include "platform/clocks/show_clock.h"
#include "platform/clocks/timer_clock.h"

namespace Platform {

// The audio device's clock, the device opened before it returns, else the silent timer clock in its place
// (describe() and whyNoSound() say why).
std::unique_ptr<ShowClock> openRealTimeClock();
// The show's clock, for a program whose display does not use SDL itself (SDL's set-up calls are not made
// from two threads at once) and whose waits drive the timer (TimerDriven::ByTheWaits: the terminal's): the
// silent timer from start() on, while the audio device opens on a thread of its own, since probing for sound servers takes a tenth of a second on a machine without any. Once open,
// the device takes over in time with the timer: from the tick the timer will have reached when the device's
// first sample is heard. A device that does not open leaves the show on the timer.
std::unique_ptr<ShowClock> openShowClock();
// Is a device that an audio clock let go of, because it did not close (or open) in time, still in SDL? SDL's
// thread then still waits in the device, with whatever the driver buffered (the file driver's stdio stream,
// say), and std::exit, flushing every stream, would wait with it: the program flushes its own streams and
// ends with std::_Exit instead.
bool soundDeviceStuck();

}  // namespace Platform
