// The audio device, SDL's, as a clock: its callback renders the player's tone through the sample clock, whose
// sample count paces the player. Opened now or on a thread of its own, faded out at a pause and at the end,
// and closed within a moment even when SDL hangs in it; its callbacks' timing says when each tick is heard.
// The hand-over (clock_hand_over.h) puts it together with the timer; SDL stays inside audio_device.cpp.
#pragma once

#include <memory>
#include <string>

#include "platform/clocks/clock_hand_over.h"

namespace Platform {

// Opens the device now, paused until start(): nullptr, with `why` saying why (SDL's words), when none opens.
// SDL's settings are made on the calling thread, the one that creates the clocks (SDL's hints must not be set
// while another thread reads them); ALSA's report of a missing card is kept off standard error.
std::unique_ptr<DeviceClock> openAudioDevice(std::string& why);
// The same on a thread of its own (SDL's), since probing for sound servers takes a tenth of a second on a
// machine without any: returns at once. Standard error is quiet until the opening ends or is abandoned.
std::unique_ptr<DeviceOpening> openAudioDeviceOnThread();
// Is a device that was let go of, because it did not close (or open) in time, still in SDL?
bool audioDeviceStuck();

}  // namespace Platform
