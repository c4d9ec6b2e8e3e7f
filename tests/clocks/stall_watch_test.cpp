// The stall watch: its verdict on every kind of sight, and its thread, which tells an opening that finished
// and a device that stalled, under the owner's lock, and ends when stopped or when nothing is left to watch.
// The fake owner's state is plain: a look made without the owner's lock shows under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clocks/stall_watch.h"

namespace {

using namespace std::chrono_literals;
using Platform::StallWatch;
using Device = StallWatch::Device;
using Verdict = StallWatch::Verdict;
using SteadyClock = std::chrono::steady_clock;

TEST(StallWatch, JudgesAnOpeningThatFinishedAndADeviceThatHasNotCalledBackIn250Ms) {
    const SteadyClock::time_point now = SteadyClock::now();
    const struct {
        Device device;
        SteadyClock::duration sinceCallback;
        Verdict verdict;
    } cases[] = {
        {Device::Opening, 10s, Verdict::Wait},    {Device::Opened, 0s, Verdict::Opened},
        {Device::Idle, 10s, Verdict::Wait},       {Device::Gone, 0s, Verdict::Done},
        {Device::Running, 0s, Verdict::Wait},     {Device::Running, 249ms, Verdict::Wait},
        {Device::Running, 250ms, Verdict::Wait},  {Device::Running, 251ms, Verdict::Stalled},
        {Device::Running, 10s, Verdict::Stalled}, {Device::Running, -5ms, Verdict::Wait},  // a callback since
    };
    for (const auto& c : cases) {
        const double ms = std::chrono::duration<double, std::milli>(c.sinceCallback).count();
        SCOPED_TRACE(testing::Message() << "device " << int(c.device) << ", " << ms << " ms since its callback");
        EXPECT_EQ(StallWatch::judge({c.device, now - c.sinceCallback}, now), c.verdict);
    }
}

// The watch held up itself (the process stopped by SIGSTOP, then continued): the device, whose thread was
// stopped too, gets its full time again from the watch's first look after.
TEST(StallWatch, ADeviceSilentWhileTheWatchWasHeldUpGetsItsTimeAgain) {
    const SteadyClock::time_point now = SteadyClock::now();
    const struct {
        SteadyClock::duration sinceCallback, sinceResumed;
        Verdict verdict;
    } cases[] = {
        {10s, 0ms, Verdict::Wait},       // the first look after the hold-up
        {10s, 250ms, Verdict::Wait},     // still within the device's time
        {10s, 251ms, Verdict::Stalled},  // silent for all of it since
        {300ms, 10s, Verdict::Stalled},  // an old hold-up changes nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StallWatch::judge({Device::Running, now - c.sinceCallback}, now, now - c.sinceResumed), c.verdict)
            << std::chrono::duration<double, std::milli>(c.sinceResumed).count() << " ms since the hold-up";
    }
}

TEST(StallWatch, LooksAtARunningDeviceOnceItCouldHaveStalledAndAtAnythingElseEveryInterval) {
    const SteadyClock::time_point now = SteadyClock::now();
    constexpr auto interval = StallWatch::Interval;
    const struct {
        Device device;
        SteadyClock::duration sinceCallback;
        SteadyClock::duration next;  // from now
    } cases[] = {
        {Device::Opening, 0s, interval},
        {Device::Idle, 10s, interval},
        {Device::Running, 0s, StallWatch::StallLimit},  // an Interval after it would stall, at most this
        {Device::Running, 100ms, StallWatch::StallLimit + interval - 100ms},
        {Device::Running, 250ms, interval},  // never sooner than an Interval
        {Device::Running, -1h, StallWatch::StallLimit},
    };
    for (const auto& c : cases) {
        const double ms = std::chrono::duration<double, std::milli>(c.sinceCallback).count();
        SCOPED_TRACE(testing::Message() << "device " << int(c.device) << ", " << ms << " ms since its callback");
        EXPECT_EQ(StallWatch::nextLook({c.device, now - c.sinceCallback}, now), now + c.next);
    }
}

// An owner whose device the test moves on under the owner's lock.
struct Owner final : StallWatch::Watched {
    std::mutex lock;
    std::condition_variable changed;
    StallWatch::Sight shown{Device::Opening, {}};
    int looks = 0, openings = 0, stalls = 0;
    StallWatch watch{lock, *this};

    StallWatch::Sight sight() override {
        ++looks;
        changed.notify_all();
        return shown;
    }
    void opened() override {  // the device takes over, calling back in time
        ++openings;
        shown = {Device::Running, SteadyClock::now() + 1h};
    }
    void stalled() override {
        ++stalls;
        shown = {Device::Gone, {}};
    }
    // Waits (a generous while at most) until `done` holds, under the lock.
    template <typename Done>
    bool waitFor(std::unique_lock<std::mutex>& held, Done done) {
        return changed.wait_for(held, 10s, done);
    }
};

TEST(StallWatch, TellsTheOpeningOnceThenTheStallOnceAndWatchesNoMore) {
    Owner owner;
    std::unique_lock held(owner.lock);
    owner.watch.start();
    ASSERT_TRUE(owner.waitFor(held, [&] { return owner.looks >= 3; }));
    EXPECT_EQ(owner.openings, 0);

    owner.shown = {Device::Opened, {}};
    ASSERT_TRUE(owner.waitFor(held, [&] { return owner.openings > 0 && owner.looks >= 6; }));
    EXPECT_EQ(owner.openings, 1);
    EXPECT_EQ(owner.stalls, 0) << "a device calling back in time has not stalled";

    owner.shown = {Device::Running, SteadyClock::now() - 1s};
    ASSERT_TRUE(owner.waitFor(held, [&] { return owner.stalls > 0; }));
    const int looksAtStall = owner.looks;
    held.unlock();
    std::this_thread::sleep_for(5 * StallWatch::Interval);  // absence can only be seen by letting the time pass
    held.lock();
    EXPECT_EQ(owner.stalls, 1);
    EXPECT_EQ(owner.looks, looksAtStall) << "the watch looked on after the stall";
    owner.watch.stop(held);
    EXPECT_TRUE(held.owns_lock());
}

TEST(StallWatch, StopsBetweenLooksOrOnceNothingIsLeftAndNeverLooksAfter) {
    for (const Device device : {Device::Idle, Device::Gone}) {
        SCOPED_TRACE(testing::Message() << "device " << int(device));
        Owner owner;
        owner.shown = {device, {}};
        std::unique_lock held(owner.lock);
        owner.watch.start();
        ASSERT_TRUE(owner.waitFor(held, [&] { return owner.looks >= 1; }));
        owner.watch.stop(held);
        owner.watch.stop(held);  // idempotent
        const int looks = owner.looks;
        owner.watch.start();  // a stopped watch stays stopped
        held.unlock();
        std::this_thread::sleep_for(5 * StallWatch::Interval);
        held.lock();
        EXPECT_EQ(owner.looks, looks);
        if (device == Device::Gone) {
            EXPECT_EQ(looks, 1) << "nothing left to watch, and the watch looked on";
        }
        EXPECT_EQ(owner.openings + owner.stalls, 0);
    }
    Owner neverStarted;  // nor stopped: its end makes sure of it
}

}  // namespace
