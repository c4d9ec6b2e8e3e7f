// The hand-over between the timer and the device, with fakes of both and of the device's opening that say
// what they were told: which one drives and what the user is told of it, the device's take-over in step
// from the timer's tick (and its arithmetic), the hand-back to a new timer when the device stalls, and the
// end of an opening still under way when the show ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clocks/clock_hand_over.h"
#include "platform/clocks/stall_watch.h"
#include "platform/music_queue.h"

namespace {

using namespace std::chrono_literals;
using Platform::ClockHandOver;
using Platform::StallWatch;
using SteadyClock = std::chrono::steady_clock;
using Calls = std::vector<std::string>;

// One tick is 2048 periods of a 1193180 Hz clock, about 1.716 ms; the cases below give lateness in
// ticks and turn it into nanoseconds with this.
constexpr double TickNs = 1e9 * 2048 / 1193180;

// The lateness is split into whole ticks to count at once and a fraction still to come: 2.5 ticks
// late gives 2 and 0.5. A negative lateness gives nothing to catch up, and past the cap the
// fraction is dropped too, so 24.001 gives 24 and 0.
TEST(ClockHandOver, TakesOverWithTheTicksThatPassBeforeTheFirstSampleIsHeardAtMost24) {
    const struct {
        double ticksLate;
        std::uint64_t ticks;
        double fraction;
    } cases[] = {
        {-3.0, 0, 0.0},    {0.0, 0, 0.0},     {0.25, 0, 0.25},   {2.5, 2, 0.5},
        {23.75, 23, 0.75}, {24.001, 24, 0.0}, {1000.0, 24, 0.0},  // later than that: the ticks shift instead
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticksLate << " ticks late");
        const Platform::TakeOver takeOver = Platform::takeOverTicks(c.ticksLate * TickNs);
        EXPECT_EQ(takeOver.ticks, c.ticks);
        EXPECT_NEAR(takeOver.fraction, c.fraction, 1e-9);
    }
    EXPECT_EQ(Platform::MaxTakeOverTicks, 24u);
}

// What the fakes were told, in order; they are told it under the hand-over's lock, from the test's thread or
// the watch's.
struct Told {
    // Mutable, so that the const readers can lock it as well.
    mutable std::mutex mutex;
    Calls calls;
    void operator()(std::string call) {
        std::lock_guard guard(mutex);
        calls.push_back(std::move(call));
    }
    Calls all() const {
        std::lock_guard guard(mutex);
        return calls;
    }
    bool has(const std::string& call) const {
        // Searches a copy taken by all(), which does the locking; holding the mutex here as well
        // would lock it twice on one thread.
        const Calls now = all();
        return std::find(now.begin(), now.end(), call) != now.end();
    }
};

// The fake timer's tick k is heard at Origin + k ms, the fake device's at DeviceOrigin + k ms.
const SteadyClock::time_point Origin{1000s}, DeviceOrigin{2000s};

// Its number tells a first timer from a replacement, and its destructor leaves a "gone" entry, so
// the log also shows when the hand-over lets a timer go. Because of that entry, the Told must
// outlive the clock: each test declares it first.
struct FakeTimer final : Platform::Clock {
    FakeTimer(Told& told, int number) : told(told), name("timer " + std::to_string(number)) {}
    ~FakeTimer() override { told(name + " gone"); }
    void start(Platform::MusicQueue&) override { told(name + " start"); }
    void stop() override { told(name + " stop"); }
    void pause() override { told(name + " pause"); }
    void resume() override { told(name + " resume"); }
    std::string describe() const override { return "fake timer"; }
    std::optional<SteadyClock::time_point> heardAt(std::uint64_t tick) const override {
        // Answers for any tick, whether running, paused or stopped, so an empty heardAt from the
        // hand-over is its own decision and not the timer's.
        return Origin + std::chrono::milliseconds(tick);
    }
    Told& told;
    const std::string name;
};

// Timers numbered 1, 2, ... as the hand-over opens them.
ClockHandOver::OpenTimer fakeTimers(Told& told) {
    // The count lives in the closure, so numbering begins at 1 again for each test's factory.
    return [&told, opened = 0]() mutable { return std::make_unique<FakeTimer>(told, ++opened); };
}

struct FakeDevice final : Platform::DeviceClock {
    explicit FakeDevice(Told& told) : told(told) {}
    void start(Platform::MusicQueue& started) override {
        // Kept for letGo(), which advances this queue and so needs a start before it.
        player = &started;
        told("device start");
        running = true;
    }
    void stop() override {
        told("device stop");
        running = false;
    }
    void pause() override {
        told("device pause");
        running = false;
    }
    void resume() override {
        told("device resume");
        running = true;
    }
    std::string describe() const override { return "fake device"; }
    std::optional<SteadyClock::time_point> heardAt(std::uint64_t tick) const override {
        return DeviceOrigin + std::chrono::milliseconds(tick);
    }
    void takeOverAt(SteadyClock::time_point due) override {
        // Measured from the timer's origin, because the due moment comes from the timer's heardAt:
        // tick 123 reads as 123 ms. The division drops any part of a millisecond.
        told("device takes over at " + std::to_string((due - Origin) / 1ms) + " ms");
    }
    // The ticks its samples had reached, told to the player as it lets go.
    void letGo() override {
        told("device lets go");
        player->advanceTicks(7);
        running = false;
    }
    // Empty while stopped or paused, so that silence then is no stall. While running, the latest
    // callback is either this very moment or a second old, which the stall test counts on being
    // too old for the watch.
    std::optional<SteadyClock::time_point> latestCallback() const override {
        if (!running) return std::nullopt;
        return callingBack ? SteadyClock::now() : SteadyClock::now() - 1s;
    }
    Told& told;
    Platform::MusicQueue* player = nullptr;
    // Atomic, since a test flips callingBack on its own thread while the watch may be asking for
    // the latest callback.
    std::atomic<bool> running{false}, callingBack{true};
};

// Its own mutex stands between finish(), called by the test, and the hand-over's questions from
// the watch's thread. Told's mutex is taken inside this one and never the other way round, so the
// two cannot deadlock.
struct FakeOpening final : Platform::DeviceOpening {
    explicit FakeOpening(Told& told) : told(told) {}
    // The opening ends, with `device` or (without one) for `why`.
    void finish(std::unique_ptr<Platform::DeviceClock> opened, std::string whyNot = "") {
        std::lock_guard guard(mutex);
        device = std::move(opened);
        why = std::move(whyNot);
        // Set under the same lock as the device and the reason, so whoever sees finished() return
        // true finds both in place.
        done = true;
    }
    bool finished() const override {
        std::lock_guard guard(mutex);
        return done;
    }
    // Does not wait at all: it answers at once from the present state and records the wait it was
    // asked for, which lets a test check the length without spending it.
    bool awaitOrAbandon(std::chrono::milliseconds wait) override {
        std::lock_guard guard(mutex);
        told("opening " + std::string(done ? "awaited " : "abandoned after ") + std::to_string(wait.count()) + " ms");
        return done;
    }
    std::unique_ptr<Platform::DeviceClock> take(std::string& whyNot) override {
        std::lock_guard guard(mutex);
        told("opening taken");
        whyNot = why;
        // Moves the device out, leaving null behind; null is also the answer when the opening
        // found none, and then the reason tells why.
        return std::move(device);
    }
    Told& told;
    mutable std::mutex mutex;
    bool done = false;
    std::unique_ptr<Platform::DeviceClock> device;
    std::string why;
};

// Waits a generous while at most for what the watch does.
bool eventually(const std::function<bool()>& done) {
    for (auto limit = SteadyClock::now() + 10s; SteadyClock::now() < limit; std::this_thread::sleep_for(2ms)) {
        if (done()) return true;
    }
    // One last look, for something that came true during the final sleep before the limit.
    return done();
}
// Absence can only be seen by letting the time pass: some looks of the watch.
void letTheWatchLook() { std::this_thread::sleep_for(5 * StallWatch::Interval); }

TEST(ClockHandOver, TheDeviceOpenedTakesOverInStepFromTheTimersTickAndTheTimerGoes) {
    Platform::MusicQueue player([] {});
    // Moves the queue on before any clock runs, so the take-over has a tick other than zero to get
    // right.
    player.advanceTicks(123);
    Told told;
    auto owned = std::make_unique<FakeOpening>(told);
    // The hand-over owns the opening from the next line on; the test keeps this reference to end
    // the opening later and does not use it after finish().
    FakeOpening& opening = *owned;
    const std::unique_ptr<ClockHandOver> clock = ClockHandOver::whileOpening(std::move(owned), fakeTimers(told));
    EXPECT_EQ(clock->describe(), "timer (silent; the audio device is opening)");
    clock->start(player);
    // The two origins lie 1000 s apart, so the moment returned shows which of the clocks answered.
    EXPECT_EQ(clock->heardAt(5), Origin + 5ms) << "the timer says when while it drives";
    letTheWatchLook();
    EXPECT_EQ(told.all(), Calls{"timer 1 start"}) << "taken over while still opening";

    opening.finish(std::make_unique<FakeDevice>(told));
    // The start is the last call of the take-over, so once it is logged the whole sequence can be
    // compared. Without it the rest of the test has no meaning, hence the assertion.
    ASSERT_TRUE(eventually([&] { return told.has("device start"); }));
    // The timer stops at its tick, 123, which it says is heard at 123 ms: the device goes on from there.
    EXPECT_EQ(told.all(), (Calls{"timer 1 start", "opening taken", "timer 1 pause", "device takes over at 123 ms",
                                 "timer 1 gone", "device start"}));
    EXPECT_EQ(clock->describe(), "fake device");
    EXPECT_EQ(clock->heardAt(5), DeviceOrigin + 5ms);
    clock->pause();
    clock->resume();
    clock->stop();
    EXPECT_FALSE(clock->heardAt(5)) << "after the end";
    EXPECT_EQ(clock->whyNoSound(), "");
    // One copy for both iterators below, as every all() returns a new vector. Only the last three
    // calls are compared; the earlier ones were checked above.
    const Calls calls = told.all();
    EXPECT_EQ(Calls(calls.end() - 3, calls.end()), (Calls{"device pause", "device resume", "device stop"}));
}

TEST(ClockHandOver, ADeviceOpenedWhileTheTimerIsPausedTakesOverOnlyOnceItResumes) {
    Platform::MusicQueue player([] {});
    Told told;
    auto owned = std::make_unique<FakeOpening>(told);
    FakeOpening& opening = *owned;
    const std::unique_ptr<ClockHandOver> clock = ClockHandOver::whileOpening(std::move(owned), fakeTimers(told));
    clock->start(player);
    clock->pause();
    opening.finish(std::make_unique<FakeDevice>(told));
    // The opening is finished by now, yet it must not even be taken while the timer is paused.
    letTheWatchLook();
    EXPECT_EQ(told.all(), (Calls{"timer 1 start", "timer 1 pause"}));
    clock->resume();
    ASSERT_TRUE(eventually([&] { return told.has("device start"); }));
    // The second pause is the hand-over's own, to hold the tick still for the device. The queue
    // never advanced here, so the device is due at 0 ms.
    EXPECT_EQ(told.all(), (Calls{"timer 1 start", "timer 1 pause", "timer 1 resume", "opening taken", "timer 1 pause",
                                 "device takes over at 0 ms", "timer 1 gone", "device start"}));
}

TEST(ClockHandOver, WithoutADeviceTheTimerDrivesAndSaysWhy) {
    for (const bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "an opening that found no device" : "no device at the start");
        Platform::MusicQueue player([] {});
        Told told;
        std::unique_ptr<ClockHandOver> clock;
        if (opened) {
            auto opening = std::make_unique<FakeOpening>(told);
            // Finished before the hand-over gets it, with a null device and a reason.
            opening->finish(nullptr, "no such thing");
            clock = ClockHandOver::whileOpening(std::move(opening), fakeTimers(told));
        } else {
            clock = ClockHandOver::onTimer("no such thing", fakeTimers(told));
        }
        clock->start(player);
        // With an opening, the reason is known only after the watch has looked, so this polls;
        // made with onTimer, the clock can say it from the start.
        ASSERT_TRUE(eventually([&] { return clock->describe() == "timer (silent; no audio device: no such thing)"; }))
            << clock->describe();
        EXPECT_EQ(clock->whyNoSound(), "no audio device could be opened (no such thing)");
        EXPECT_EQ(clock->heardAt(5), Origin + 5ms);
        clock->stop();
        // A single timer drives throughout: no pause, no second timer.
        EXPECT_EQ(told.all(), opened ? (Calls{"timer 1 start", "opening taken", "timer 1 stop"})
                                     : (Calls{"timer 1 start", "timer 1 stop"}));
    }
}

TEST(ClockHandOver, ADeviceThatStallsHandsBackToANewTimerFromTheTickItsSamplesReached) {
    Platform::MusicQueue player([] {});
    player.advanceTicks(576);
    Told told;
    auto owned = std::make_unique<FakeDevice>(told);
    FakeDevice& device = *owned;
    const std::unique_ptr<ClockHandOver> clock = ClockHandOver::onDevice(std::move(owned), fakeTimers(told));
    EXPECT_EQ(clock->describe(), "fake device");
    clock->start(player);
    // Longer than the stall limit, so a watch that counted from the start instead of the latest
    // callback would be caught here.
    std::this_thread::sleep_for(StallWatch::StallLimit + 5 * StallWatch::Interval);
    EXPECT_EQ(told.all(), Calls{"device start"}) << "a device calling back in time keeps driving";

    device.callingBack = false;
    ASSERT_TRUE(eventually([&] { return told.has("timer 1 start"); }));
    // Letting go comes first because it adds the device's last ticks to the queue, and the new
    // timer must go on from there. The device is not stopped yet.
    EXPECT_EQ(told.all(), (Calls{"device start", "device lets go", "timer 1 start"}));
    // 583 ticks: 576 and the 7 the device told as it let go.
    EXPECT_EQ(clock->describe(), "timer (silent; the audio device stopped taking sound at tick 583)");
    // 583 ticks of about 1.716 ms make 1.0007 s, shown as 1.0 s.
    EXPECT_EQ(clock->whyNoSound(),
              "the audio device stopped taking sound 1.0 s into the music; the show went on in silence");
    EXPECT_EQ(clock->heardAt(5), Origin + 5ms);
    clock->pause();
    clock->resume();
    clock->stop();
    EXPECT_EQ(told.all(), (Calls{"device start", "device lets go", "timer 1 start", "timer 1 pause", "timer 1 resume",
                                 "timer 1 stop", "device stop"}))
        << "the stalled device is closed at the end";
}

TEST(ClockHandOver, AtTheEndAnOpeningIsAwaitedAMomentThenLeftBehind) {
    const struct {
        const char* what;
        bool finished, withDevice;
        Calls calls;
        std::string whyNoSound;
    } cases[] = {
        {"still opening",
         false,
         false,
         {"opening abandoned after 200 ms", "timer 1 stop"},
         "the audio device was still opening when the show ended"},
        {"opened at the last moment",
         true,
         true,
         {"opening awaited 200 ms", "opening taken", "timer 1 stop", "device stop"},
         ""},
        {"found no device at the last moment",
         true,
         false,
         {"opening awaited 200 ms", "opening taken", "timer 1 stop"},
         "no audio device could be opened (none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Told told;
        auto opening = std::make_unique<FakeOpening>(told);
        // The reason is passed even along with a device; the second case expects it to be ignored
        // and whyNoSound() to stay empty.
        if (c.finished) opening->finish(c.withDevice ? std::make_unique<FakeDevice>(told) : nullptr, "none");
        // Not started: the watch never looks, and the end finds the opening as it is.
        const std::unique_ptr<ClockHandOver> clock = ClockHandOver::whileOpening(std::move(opening), fakeTimers(told));
        clock->stop();
        // A device that arrives at the last moment is taken only to be closed: it gets a stop and
        // no start.
        EXPECT_EQ(told.all(), c.calls);
        EXPECT_EQ(clock->whyNoSound(), c.whyNoSound);
    }
}

}  // namespace
