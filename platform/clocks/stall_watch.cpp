// The watchdog's verdicts and its thread.
#include "platform/clocks/stall_watch.h"

#include <algorithm>

#include "platform/clocks/async_signals.h"

namespace Platform {

StallWatch::Verdict StallWatch::judge(const Sight& sight, SteadyClock::time_point now,
                                      SteadyClock::time_point resumed) {
    switch (sight.device) {
    case Device::Opening:
    case Device::Idle: return Verdict::Wait;
    case Device::Opened: return Verdict::Opened;
    case Device::Running:
        return now - std::max(sight.latestCallback, resumed) > StallLimit ? Verdict::Stalled : Verdict::Wait;
    case Device::Gone: break;
    }
    return Verdict::Done;
}

StallWatch::~StallWatch() {
    std::unique_lock held(lock_);
    stop(held);
}

void StallWatch::start() {
    if (thread_.joinable() || quit_) return;
    AsyncSignalsBlocked blocked;
    thread_ = std::thread([this] { run(); });
}

void StallWatch::stop(std::unique_lock<std::mutex>& held) {
    quit_ = true;
    wake_.notify_all();
    std::thread ending = std::move(thread_);  // joined by one caller only
    held.unlock();
    if (ending.joinable()) ending.join();
    held.lock();
}

// The watch's thread, until stop() or a verdict that ends it.
void StallWatch::run() {
    std::unique_lock held(lock_);
    SteadyClock::time_point previous = SteadyClock::now(), resumed{};
    while (!quit_) {
        wake_.wait_for(held, Interval, [this] { return quit_; });
        if (quit_) break;
        const SteadyClock::time_point now = SteadyClock::now();
        if (now - previous > StallLimit) resumed = now;  // held up itself: the process was stopped or starved
        previous = now;
        switch (judge(watched_.sight(), now, resumed)) {
        case Verdict::Wait: break;
        case Verdict::Opened: watched_.opened(); break;
        case Verdict::Stalled: watched_.stalled(); return;
        case Verdict::Done: return;
        }
    }
}

}  // namespace Platform
