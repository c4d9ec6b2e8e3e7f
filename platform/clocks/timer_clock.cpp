// The timer clock: a thread that sleeps to absolute deadlines, one tick each, in silence.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/clocks/async_signals.h"
#include "platform/clocks/timer_clock.h"
#include "platform/music_queue.h"

namespace Platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Time from the timer's start to tick k, exact to the nanosecond: k x 2048 / 1193180 s, computed in
// integers so that no rounding error accumulates however long the show runs.
SteadyClock::duration tickOffset(std::uint64_t k) {
    constexpr std::uint64_t nsPerPitPeriodCount = std::uint64_t(Pc::TicksDivisor) * 1'000'000'000;
    const std::uint64_t whole = k / Pc::PitClock, part = k % Pc::PitClock;
    const std::uint64_t ns = whole * nsPerPitPeriodCount + part * nsPerPitPeriodCount / Pc::PitClock;
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::nanoseconds(ns));
}

// Waking this late means the process was held (stopped without pause(), a debugger): carry on from now
// rather than catching up with a burst of ticks.
constexpr auto StallLimit = 250ms;

class TimerClock final : public Clock {
public:
    explicit TimerClock(std::string description) : description_(std::move(description)) {}
    ~TimerClock() override { stop(); }

    void start(MusicQueue& player) override {
        std::lock_guard guard(control_);
        if (started_ || stopped_) return;
        started_ = true;
        player_ = &player;
        launch();
    }
    void stop() override {
        std::lock_guard guard(control_);
        stopped_ = true;
        halt();
    }
    void pause() override {
        std::lock_guard guard(control_);
        halt();
    }
    void resume() override {
        std::lock_guard guard(control_);
        if (started_ && !stopped_ && !thread_.joinable()) launch();
    }
    std::string describe() const override { return description_; }
    // Tick k is given at its deadline, and a silent tick is heard when it is given.
    std::optional<SteadyClock::time_point> heardAt(std::uint64_t tick) const override {
        if (!launched_.load()) return std::nullopt;
        const std::uint64_t origin = originTick_.load();
        const SteadyClock::time_point base{SteadyClock::duration(base_.load())};
        return tick >= origin ? base + tickOffset(tick - origin) : base - tickOffset(origin - tick);
    }

private:
    // Under control_. The schedule is laid so that the tick after the last one given comes one tick from
    // now: a pause leaves no debt behind.
    void launch() {
        quit_ = false;
        if (!launched_.load()) originTick_ = player_->now();  // the player's tick of the timer's tick 0
        base_ = (SteadyClock::now() - tickOffset(ticks_)).time_since_epoch().count();
        launched_ = true;
        AsyncSignalsBlocked blocked;
        thread_ = std::thread([this] { run(); });
    }
    void halt() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Exactly one tick per deadline, each slept to on its own: `now()` then never runs more than one tick
    // behind real time, which matters because playMusic starts an idle player at `now()`.
    void run() {
        while (!quit_.load()) {
            const SteadyClock::time_point deadline =
                SteadyClock::time_point(SteadyClock::duration(base_.load())) + tickOffset(ticks_ + 1);
            std::this_thread::sleep_until(deadline);
            if (quit_.load()) break;
            const SteadyClock::duration late = SteadyClock::now() - deadline;
            if (late > StallLimit) base_ += late.count();
            player_->advanceTicks(1);
            ++ticks_;
        }
    }

    const std::string description_;
    std::mutex control_;  // start/stop/pause/resume may come from different threads
    bool started_ = false, stopped_ = false;
    MusicQueue* player_ = nullptr;  // set by start(), before the thread is
    std::thread thread_;
    std::atomic<bool> quit_{false};
    // The time of the timer's tick 0 (ticks_ counts from there), in steady-clock units: set by launch(),
    // moved on by the timer thread after a stall, read by heardAt() on the main thread.
    std::atomic<SteadyClock::rep> base_{0};
    std::atomic<std::uint64_t> originTick_{0};  // the player's tick at the timer's tick 0
    std::atomic<bool> launched_{false};
    // The timer thread's own while it runs; read by launch() only after a join.
    std::uint64_t ticks_ = 0;
};

}  // namespace

std::unique_ptr<Clock> openTimerClock(std::string description) {
    return std::make_unique<TimerClock>(std::move(description));
}

}  // namespace Platform
