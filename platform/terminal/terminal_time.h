// The time every terminal wait and key timeout counts in: the device's writes, the display's and the key
// reader's waits, and the signal handlers' wait for a terminal that has stopped reading.
#pragma once

#include <cstdint>

namespace Terminal {

// Milliseconds of the monotonic clock. Safe in a signal handler.
std::int64_t nowMs();

}  // namespace Terminal
