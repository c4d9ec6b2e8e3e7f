// The PC's programmable interval timer: the clock every tone and every player tick is counted in.
#pragma once

#include <cstdint>

namespace Pc {

inline constexpr std::uint32_t PitClock = 1193180;  // Hz

// The tone a divisor sounds: PitClock / divisor Hz; 0 is silence.
constexpr double toneHz(std::uint16_t divisor) { return divisor == 0 ? 0.0 : double(PitClock) / divisor; }

}  // namespace Pc
