// The audio device's clock alone, for tests and benchmarks: the device driving from the start, without the
// timer that the programs' clocks start on or fall back to, and handing back to a timer if it stalls.
#pragma once

#include <memory>
#include <string>

#include "platform/clocks/real_time_clocks.h"

namespace Platform {

// Nullptr, with `whyNot` saying why (SDL's words), when no device opens.
std::unique_ptr<ShowClock> openAudioClock(std::string& whyNot);

}  // namespace Platform
