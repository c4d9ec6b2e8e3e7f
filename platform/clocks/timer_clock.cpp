// The timer clock: a thread that sleeps to the absolute deadline of the player's next change, or the main
// thread's waits, which block until the next change it must see; in silence.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

// The ticks passed `elapsed` after the timer's tick 0: the most k with tickOffset(k) <= elapsed, in
// integers as tickOffset is.
std::uint64_t ticksBy(SteadyClock::duration elapsed) {
    if (elapsed.count() <= 0) return 0;
    constexpr std::uint64_t nsPerPitPeriodCount = std::uint64_t(Pc::TicksDivisor) * 1'000'000'000;
    const std::uint64_t ns = std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    std::uint64_t k = ns / nsPerPitPeriodCount * Pc::PitClock + ns % nsPerPitPeriodCount * Pc::PitClock / nsPerPitPeriodCount;
    while (tickOffset(k + 1) <= elapsed) ++k;  // tickOffset rounds down: at most one more
    return k;
}

// Waking this late means the process was held (stopped without pause(), a debugger): carry on from now
// rather than catching up with a burst of ticks.
constexpr auto StallLimit = 250ms;
// The waits are behind when they come later than a step's note lasts (10 ticks) after the tick they were to
// wake at, and caught up when they come only a few ticks late.
constexpr std::uint64_t BehindTicks = 12, CaughtUpTicks = 3;

class TimerClock final : public Clock, private MusicQueue::Sleeper {
public:
    TimerClock(std::string description, TimerDriven driven) : description_(std::move(description)), driven_(driven) {}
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
        if (started_ && !stopped_ && !running_) launch();
    }
    // Driven by the waits: they wake for the next change the main thread must see, and tell what is due.
    std::optional<SteadyClock::time_point> wakeBy() override {
        if (driven_ != TimerDriven::ByTheWaits) return std::nullopt;
        std::lock_guard lock(ticking_);
        if (!running_) return std::nullopt;
        const std::uint64_t toWake = player_->ticksToNextWake();
        target_ = toWake == MusicQueue::Never ? MusicQueue::Never : ticks_ + toWake;
        if (target_ == MusicQueue::Never) return std::nullopt;
        return baseTime() + tickOffset(target_);
    }
    void tell() override {
        if (driven_ != TimerDriven::ByTheWaits) return;
        std::lock_guard lock(ticking_);
        if (!running_) return;
        const MusicQueue::ToldByMain byTheWait(*player_);
        tellDue();
    }
    bool behind() const override { return behind_.load(); }
    std::string describe() const override { return description_; }
    // Tick k is given at its deadline, and a silent tick is heard when it is given.
    std::optional<SteadyClock::time_point> heardAt(std::uint64_t tick) const override {
        if (!launched_.load()) return std::nullopt;
        const std::uint64_t origin = originTick_.load();
        const SteadyClock::time_point base = baseTime();
        return tick >= origin ? base + tickOffset(tick - origin) : base - tickOffset(origin - tick);
    }

private:
    SteadyClock::time_point baseTime() const { return SteadyClock::time_point(SteadyClock::duration(base_.load())); }

    // Under control_. The schedule is laid so that the tick after the last one given comes one tick from
    // now: a pause leaves no debt behind.
    void launch() {
        // The player's tick of the timer's tick 0, asked before this is its sleeper.
        if (!launched_.load()) originTick_ = player_->now();
        {
            std::lock_guard lock(ticking_);
            quit_ = false;
            target_ = MusicQueue::Never;
            base_ = (SteadyClock::now() - tickOffset(ticks_)).time_since_epoch().count();
            launched_ = true;
            running_ = true;
        }
        player_->setSleeper(this);
        if (driven_ == TimerDriven::ByTheWaits) {
            player_->wakeMain();  // a wait that blocks now learns when to wake
            return;
        }
        AsyncSignalsBlocked blocked;
        thread_ = std::thread([this] { run(); });
    }
    // Under control_: the ticks up to now are told, and the timer stops there.
    void halt() {
        {
            std::lock_guard lock(ticking_);
            if (!running_) return;
        }
        player_->setSleeper(nullptr);
        {
            std::lock_guard lock(ticking_);
            tellDue();
            quit_ = true;
            running_ = false;
        }
        wakeUp_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // Under ticking_: tells the player of every tick whose deadline has passed, in one call (the player
    // raises each event and takes each entry at its own tick all the same), and returns what sounds then.
    MusicQueue::Sounding tellDue() {
        const SteadyClock::time_point now = SteadyClock::now();
        std::uint64_t due = ticksBy(now - baseTime());
        if (target_ != MusicQueue::Never && due > target_) {
            const SteadyClock::duration late = now - (baseTime() + tickOffset(target_));
            if (late > StallLimit) {
                base_ += late.count();
                due = target_;
            }
        }
        if (driven_ == TimerDriven::ByTheWaits) {
            // Told by the main thread, which may come late under load: the music waits for it where it
            // must act (MusicQueue::ticksToHold), and goes on from there when it comes back. Behind once it
            // comes more than a note after the tick it was to wake at, or the music is held that far back;
            // caught up again once it comes within a few ticks.
            const std::uint64_t woken = target_ != MusicQueue::Never && due > target_ ? due - target_ : 0;
            MusicQueue::Sounding sounding = player_->advanceTicks(0);
            while (ticks_ < due) {
                const std::uint64_t hold = player_->ticksToHold();
                const std::uint64_t to = hold == MusicQueue::Never ? due : std::min(due, ticks_ + hold);
                if (to <= ticks_) break;
                sounding = player_->advanceTicks(to - ticks_);
                ticks_ = to;
            }
            const std::uint64_t late = std::max(woken, due - ticks_);
            if (late > BehindTicks) behind_ = true;
            else if (late <= CaughtUpTicks) behind_ = false;
            return sounding;
        }
        const MusicQueue::Sounding sounding = player_->advanceTicks(due > ticks_ ? due - ticks_ : 0);
        ticks_ = std::max(ticks_, due);
        return sounding;
    }

    // Sleeps to the deadline of the player's next change, nothing before it: between two changes nothing can
    // happen but what the main thread does itself (an entry that starts an idle player wakes it). An idle
    // player is woken for by nothing else.
    void run() {
        pthread_setname_np(pthread_self(), "kebabia-timer");
        std::unique_lock lock(ticking_);
        while (!quit_) {
            const MusicQueue::Sounding sounding = tellDue();
            startedPlayer_ = false;
            const auto woken = [this] { return quit_ || startedPlayer_; };
            if (sounding.ticksToNextChange == MusicQueue::Never) {
                target_ = MusicQueue::Never;
                wakeUp_.wait(lock, woken);
            } else {
                target_ = ticks_ + sounding.ticksToNextChange;
                wakeUp_.wait_until(lock, baseTime() + tickOffset(target_), woken);
            }
        }
    }

    // The player's, while this drives it.
    void catchUp() override {
        std::lock_guard lock(ticking_);
        if (!running_) return;
        const MusicQueue::ToldByMain byAService(*player_);  // when it is the main thread that asks
        tellDue();
    }
    void playerStarted() override {
        {
            std::lock_guard lock(ticking_);
            startedPlayer_ = true;
        }
        wakeUp_.notify_all();
    }

    const std::string description_;
    const TimerDriven driven_;
    std::mutex control_;  // start/stop/pause/resume may come from different threads
    bool started_ = false, stopped_ = false;
    MusicQueue* player_ = nullptr;  // set by start(), before the thread is
    std::thread thread_;
    // What the timer thread and the player's calls share. Taken before the player's own lock.
    std::mutex ticking_;
    std::condition_variable wakeUp_;
    bool quit_ = false;
    bool running_ = false;        // started (or resumed) and not paused or stopped since
    bool startedPlayer_ = false;  // an entry started the idle player: it has a change to wake for
    std::uint64_t ticks_ = 0;     // the ticks told, counted from the timer's tick 0
    std::uint64_t target_ = MusicQueue::Never;  // the tick slept (or waited) to
    // The time of the timer's tick 0 (ticks_ counts from there), in steady-clock units: set by launch(),
    // moved on after a stall, read by heardAt() on the main thread.
    std::atomic<SteadyClock::rep> base_{0};
    std::atomic<std::uint64_t> originTick_{0};  // the player's tick at the timer's tick 0
    std::atomic<bool> launched_{false};
    std::atomic<bool> behind_{false};  // the waits come late: see tellDue
};

}  // namespace

std::unique_ptr<Clock> openTimerClock(std::string description, TimerDriven driven) {
    return std::make_unique<TimerClock>(std::move(description), driven);
}

}  // namespace Platform
