// The demo's counters, zero when the program starts.
#include "driver/demo_state.h"

namespace DemoState {
std::int16_t frame = 0;
std::int16_t part = 0;
std::int16_t textRow = 0;
std::int16_t fireSeed = 0;
}  // namespace DemoState
