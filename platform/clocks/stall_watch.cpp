// The watchdog's verdicts and its thread.
#include "platform/clocks/stall_watch.h"

#include <pthread.h>

#include <algorithm>

#include "platform/clocks/async_signals.h"

namespace Platform {

// Exactly 250 ms of silence still waits; only more is a stall. With a callback at 0 ms and a
// hold-up ending at 200 ms, a look at 400 ms counts 200 ms: Wait.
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

// A callback 100 ms ago puts the next look 170 ms from now; one 10 ms ago would put it at 260 ms,
// cut to 250.
StallWatch::SteadyClock::time_point StallWatch::nextLook(const Sight& sight, SteadyClock::time_point now) {
    if (sight.device != Device::Running) return now + Interval;
    return std::clamp(sight.latestCallback + StallLimit + Interval, now + Interval, now + StallLimit);
}

StallWatch::~StallWatch() {
    std::unique_lock held(lock_);
    stop(held);
}

// quit_ is never cleared, so a stopped watch cannot start again. A new thread inherits its
// creator's signal mask, hence the block before it.
void StallWatch::start() {
    if (thread_.joinable() || quit_) return;
    AsyncSignalsBlocked blocked;
    thread_ = std::thread([this] { run(); });
}

// Not to be called from sight(), opened() or stalled(): they run on the watch's own thread, which
// would join itself. A second caller finds thread_ empty and does not wait for the join.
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
    pthread_setname_np(pthread_self(), "kebabia-watch");
    std::unique_lock held(lock_);
    SteadyClock::time_point next = SteadyClock::now() + Interval, resumed{};
    while (!quit_) {
        wake_.wait_until(held, next, [this] { return quit_; });
        if (quit_) break;
        const Sight sight = watched_.sight();
        const SteadyClock::time_point now = SteadyClock::now();
        // Held up itself (the process was stopped or starved): a look that came this late after its time.
        if (now - next > StallLimit) resumed = now;
        switch (judge(sight, now, resumed)) {
        case Verdict::Wait: break;
        case Verdict::Opened: watched_.opened(); break;
        case Verdict::Stalled: watched_.stalled(); return;
        case Verdict::Done: return;
        }
        // After a hold-up the old callback time alone would bring looks every 20 ms; counted from
        // `resumed`, the next comes after 250.
        next = nextLook({sight.device, std::max(sight.latestCallback, resumed)}, now);
    }
}

}  // namespace Platform
