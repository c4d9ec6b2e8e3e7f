// The clock-only backend's wait and wake-up.
#include "platform/audio/clock_backend.h"

#include <chrono>

namespace Audio {

bool ClockBackend::waitUntil(const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    // wake() notifies under the same lock, so a raise between done() and the wait cannot be missed; the
    // timeout is only a safety net.
    const auto limit = std::chrono::steady_clock::now() + 60s;
    std::unique_lock lock(mutex_);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        woken_.wait_for(lock, 50ms);
    }
    return true;
}

void ClockBackend::wake() {
    std::lock_guard lock(mutex_);
    woken_.notify_all();
}

}  // namespace Audio
