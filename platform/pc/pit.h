// The PC's programmable interval timer: the clock every tone and every player tick is counted in.
#pragma once

#include <cstdint>

namespace Pc {

inline constexpr std::uint32_t PitClock = 1193180;  // Hz
// The music player's tick, in PIT periods: 2048 / 1193180 s. Everything that keeps time with the player (its
// clocks, recordings) counts in it.
inline constexpr std::uint32_t TicksDivisor = 2048;

// The tone a divisor sounds: PitClock / divisor Hz; 0 is silence.
constexpr double toneHz(std::uint16_t divisor) { return divisor == 0 ? 0.0 : double(PitClock) / divisor; }

}  // namespace Pc
