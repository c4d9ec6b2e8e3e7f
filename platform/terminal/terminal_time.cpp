// The terminal's millisecond clock: clock_gettime, which is async-signal-safe.
#include "platform/terminal/terminal_time.h"

#include <ctime>

namespace Terminal {

std::int64_t nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace Terminal
