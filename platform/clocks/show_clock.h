// The show's clock as the programs see it: one that drives the show with the audio device when there is one,
// and says afterwards what became of the sound.
#pragma once

#include <string>

#include "platform/clock.h"

namespace Platform {

class ShowClock : public Clock {
public:
    // Once the clock has stopped: why no sound was heard, for the user ("no audio device could be opened
    // (SDL's words)"), or why it stopped (a device that stalled), or empty when the device played throughout.
    virtual std::string whyNoSound() const = 0;
};

}  // namespace Platform
