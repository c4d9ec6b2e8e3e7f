// The real-time clocks as the programs and the tests open them: the device's clock alone, which a device
// that stalls hands to the timer at its pace; the timer thread's pacing, pause and resume; the fallback to
// the timer; and the show's clock, which starts on the timer and whose device takes over once open.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/clocks/real_time_clocks.h"
#include "platform/headless/headless_display.h"
#include "platform/keyboard.h"
#include "platform/music_queue.h"
#include "platform/pc/square_synth.h"
#include "platform/services.h"
#include "tests/clocks/clock_test_programs.h"
#include "tests/support/audio_clock.h"
#include "tests/support/signal_analysis.h"

namespace {

using namespace std::chrono_literals;
using namespace ClockTests;
namespace Analysis = Audio::Analysis;

// A device that stops taking samples: SDL's file driver writing into a FIFO whose reader stops reading. The
// show must go on at the same pace on the timer, from the very tick that the device's samples reached.

// Three seconds of legato notes, ten ticks each, with no rest among them: whenever the device stops, a tone
// is sounding.
int scaleSteps = 0;
void scaleStep(Platform::Machine& m) {
    if (++scaleSteps > 22) endProgram(m);
    playMusic(m, "o2c64d64e64f64g64a64b64o3c64");
}
void scaleProgram(Platform::Machine& m) {
    scaleSteps = 0;
    setPlayHandler(m, 1, [&m] { scaleStep(m); });
    enablePlayEvent(m);
    playMusic(m, "mbmlt200o2c64");
    for (;;) {
        waitKeyOrEvent(m);
        checkEvents(m);
    }
}

TEST(AudioClock, ADeviceThatStallsIsLostAndTheTimerGoesOnFromItsTickAtItsPace) {
    const std::string path = testing::TempDir() + "kebabia-stall-" + std::to_string(::getpid()) + ".fifo";
    std::remove(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    FifoReader reader(path);  // open before the driver opens it for writing, which would wait for a reader
    ASSERT_GE(reader.fd, 0);
    reader.start();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    ::unsetenv("SDL_DISKAUDIODELAY");  // the driver's own pace: a buffer's time per buffer
    std::string why;
    const std::unique_ptr<Platform::ShowClock> clock = Platform::openAudioClock(why);
    ASSERT_TRUE(clock) << why;

    Platform::HeadlessDisplay display;
    EntryLog log;
    std::future<int> program = std::async(
        std::launch::async, [&] { return Platform::runProgram(display, *clock, watched(scaleProgram, &log)); });
    // Half a second into the music the reader stops: the FIFO fills, and the driver waits in its write for ever.
    const auto limit = SteadyClock::now() + 20s;
    while (playerTick() < 300 && SteadyClock::now() < limit) std::this_thread::sleep_for(1ms);
    reader.stop();

    const bool ended = program.wait_for(30s) == std::future_status::ready;
    if (!ended) {  // let the program end before failing
        reader.start();
        program.wait();
        reader.stop();
    }
    ASSERT_TRUE(ended) << "the show stopped with its device and never ended";
    EXPECT_EQ(program.get(), 0);

    const std::string description = clock->describe();
    const std::string prefix = "timer (silent; the audio device stopped taking sound at tick ";
    ASSERT_EQ(description.rfind(prefix, 0), 0u) << description;
    const std::uint64_t handedOver = std::stoull(description.substr(prefix.size()));
    // What the user is told after the show.
    EXPECT_TRUE(std::regex_match(clock->whyNoSound(),
                                 std::regex("the audio device stopped taking sound [0-9]+\\.[0-9] s into the music; "
                                            "the show went on in silence")))
        << clock->whyNoSound();

    // What the device had taken: the FIFO's contents and the buffer its write waits with, all rendered by
    // the callback, after the buffers of silence written before the start (the first note tells how many).
    EXPECT_TRUE(Platform::soundDeviceStuck()) << "the device let go without being read";
    while (reader.readSome(2000)) {}  // to the end of the file: the device is closed at last
    for (int i = 0; i < 200 && Platform::soundDeviceStuck(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(Platform::soundDeviceStuck());
    std::vector<float> x(reader.bytes.size() / sizeof(float));
    std::memcpy(x.data(), reader.bytes.data(), x.size() * sizeof(float));
    std::remove(path.c_str());
    ASSERT_FALSE(log.started.empty());
    const std::uint64_t t0 = log.started[0].tick;
    const std::size_t latency = std::size_t(Audio::SquareSynth(Rate).latency());
    const auto firstSampleOf = [](std::uint64_t k) {
        const std::uint64_t num = k * MusicQueue::TicksDivisor * Rate;
        return std::size_t(k == 0 ? 0 : (num + MusicQueue::PitClock - 1) / MusicQueue::PitClock - 1);
    };
    std::size_t firstSound = 0;
    while (firstSound < x.size() && x[firstSound] == 0.0f) ++firstSound;
    ASSERT_GE(firstSound, firstSampleOf(t0) + latency);
    const std::size_t preroll = firstSound - firstSampleOf(t0) - latency;
    ASSERT_GT(x.size(), preroll);
    ASSERT_NE(x.back(), 0.0f) << "a tone sounds in the last buffer the device took";
    const std::uint64_t rendered = x.size() - preroll;
    EXPECT_EQ(handedOver, rendered * MusicQueue::PitClock / (std::uint64_t(MusicQueue::TicksDivisor) * Rate))
        << "the timer must go on from the tick of the last sample the device took";

    // From the first entry the timer started on, never ahead of real time: no burst of catching up. Catching
    // up on the device's stall (at least a quarter of a second) would give some 145 ticks at once; the ticks
    // allowed are for the first entry's own lateness, a thread woken late on a loaded machine (a sanitized
    // build beside a full test run was seen 5 ticks late, 9 ms).
    constexpr double Lateness = 20;  // ticks
    const double tickSeconds = double(MusicQueue::TicksDivisor) / MusicQueue::PitClock;
    std::size_t first = 0;
    while (first < log.started.size() && log.started[first].tick <= handedOver) ++first;
    ASSERT_LT(first + 10, log.started.size()) << "the show did not go on after the device stopped";
    for (std::size_t i = first + 1; i < log.started.size(); ++i) {
        const double elapsed = std::chrono::duration<double>(log.started[i].at - log.started[first].at).count();
        const double ticks = double(log.started[i].tick - log.started[first].tick);
        EXPECT_GE(elapsed, (ticks - Lateness) * tickSeconds) << "entry " << i << " came early";
    }
}

TEST(TimerClock, KeepsToRealTimePausesAndResumesWithoutCatchingUp) {
    MusicQueue player([] {});
    const std::unique_ptr<Platform::Clock> clock = Platform::openTimerClock();
    EXPECT_EQ(clock->describe(), "timer (silent)");
    const double tickSeconds = double(MusicQueue::TicksDivisor) / MusicQueue::PitClock;
    auto ticksIn = [&](SteadyClock::duration d) { return std::chrono::duration<double>(d).count() / tickSeconds; };

    const auto started = SteadyClock::now();
    clock->start(player);
    while (player.now() < 30 && SteadyClock::now() - started < 10s) std::this_thread::sleep_for(1ms);
    clock->pause();
    const std::uint64_t atPause = player.now();
    // Never ahead of real time (the deadlines are absolute; a late wake-up can only lag).
    EXPECT_GE(atPause, 30u);
    EXPECT_LE(double(atPause), ticksIn(SteadyClock::now() - started) + 1.0);

    // About 58 ticks' time that must not be played: absence can only be seen by letting the time pass.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(player.now(), atPause);

    const auto resumed = SteadyClock::now();
    clock->resume();
    while (player.now() < atPause + 10 && SteadyClock::now() - resumed < 10s) std::this_thread::sleep_for(1ms);
    clock->stop();
    const std::uint64_t gained = player.now() - atPause;
    EXPECT_LE(double(gained), ticksIn(SteadyClock::now() - resumed) + 1.0) << "caught up on the pause";

    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(player.now(), atPause + gained) << "ticks after stop";
    clock->resume();  // a stopped clock stays stopped
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(player.now(), atPause + gained);
}

// The timer sleeps from one change of the player to the next, and an idle player has none: an entry that
// starts it must still start at the tick of the moment it is queued, and end at its own tick after that.
TEST(TimerClock, AnEntryThatStartsTheIdlePlayerStartsAtTheTickOfItsMomentAndEndsOnTime) {
    MusicQueue player([] {});
    EntryLog log;
    player.setObserver(&log);
    const std::unique_ptr<Platform::Clock> clock = Platform::openTimerClock();
    const double tickSeconds = double(MusicQueue::TicksDivisor) / MusicQueue::PitClock;
    auto ticksIn = [&](SteadyClock::duration d) { return std::chrono::duration<double>(d).count() / tickSeconds; };
    const auto started = SteadyClock::now();
    clock->start(player);
    std::this_thread::sleep_for(100ms);  // about 58 ticks of an idle player
    const MusicQueue::Entry entry{20, 1000};  // 20 ticks
    const double before = ticksIn(SteadyClock::now() - started);
    player.enqueue(std::span(&entry, 1));
    const double after = ticksIn(SteadyClock::now() - started);
    while (!player.playerIdle() && SteadyClock::now() - started < 10s) std::this_thread::sleep_for(1ms);
    const double ended = ticksIn(SteadyClock::now() - started);
    clock->stop();
    ASSERT_EQ(log.started.size(), 1u);
    EXPECT_GE(double(log.started[0].tick), before - 1.0);
    EXPECT_LE(double(log.started[0].tick), after + 1.0);
    EXPECT_GE(ended, double(log.started[0].tick + entry.ticks) - 1.0) << "the entry ended early";
    EXPECT_GE(player.now(), log.started[0].tick + entry.ticks);
}

TEST(TimerClock, DrivesAProgramStepByStep) {
    const std::unique_ptr<Platform::Clock> clock = Platform::openTimerClock();
    Platform::HeadlessDisplay display;
    EntryLog log;
    EXPECT_EQ(Platform::runProgram(display, *clock, watched(stepProgram, &log)), 0);
    EXPECT_EQ(stepHandlerCalls(), Steps.size() + 1);
    ASSERT_GE(log.started.size(), 2 + 3 * Steps.size() - 1);
    EXPECT_EQ(log.started[1].tick - log.started[0].tick, 720u);
}

// Without a thread, the waits tell the player of its ticks and wake for its next event: every entry at its
// tick, none before its time.
TEST(TimerClock, DrivenByTheWaitsPlaysAProgramStepByStepAtItsPace) {
    const std::unique_ptr<Platform::Clock> clock =
        Platform::openTimerClock("timer (silent)", Platform::TimerDriven::ByTheWaits);
    EXPECT_FALSE(clock->wakeBy()) << "not started";
    Platform::HeadlessDisplay display;
    EntryLog log;
    EXPECT_EQ(Platform::runProgram(display, *clock, watched(stepProgram, &log)), 0);
    const std::vector<Expected> expected = expectedEntries();
    ASSERT_GE(log.started.size(), expected.size() - 1);
    const double tickSeconds = double(MusicQueue::TicksDivisor) / MusicQueue::PitClock;
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        EXPECT_EQ(log.started[i].tick - log.started[0].tick, expected[i].tick);
        const double elapsed = std::chrono::duration<double>(log.started[i].at - log.started[0].at).count();
        EXPECT_GE(elapsed, (double(expected[i].tick) - 1) * tickSeconds) << "came early";
    }
    EXPECT_FALSE(clock->wakeBy()) << "stopped";
}

// A handler that comes late, as on a loaded machine (a note later than the step's last note ends): driven by the
// waits, the music waits for it where it must queue the next step, and every step keeps its tick. The clock
// says the waits are behind then, as the handler queues the next step, and not when the handler is quick.
constexpr int LateSteps = 12;
std::chrono::milliseconds handlerDelay{0};
const Platform::Clock* stepsClock = nullptr;
std::vector<bool> behindAsQueued;
void lateStep(Platform::Machine& m) {
    std::this_thread::sleep_for(handlerDelay);
    if (int(behindAsQueued.size()) + 1 >= LateSteps) endProgram(m);
    playMusic(m, "o3d64o2d64o1d64");  // which tells the player the ticks passed first
    behindAsQueued.push_back(stepsClock->behind());
}
void lateProgram(Platform::Machine& m) {
    behindAsQueued.clear();
    setPlayHandler(m, 1, [&m] { lateStep(m); });
    enablePlayEvent(m);
    playMusic(m, "mbmlt200p64");
    for (;;) {
        waitKeyOrEvent(m);
        checkEvents(m);
    }
}

TEST(TimerClock, DrivenByTheWaitsKeepsEveryStepAtItsTickWhenTheHandlerComesLate) {
    for (const auto delay : {0ms, 50ms}) {  // the raise comes 17 ms before the step's last note ends
        SCOPED_TRACE(testing::Message() << "the handler takes " << delay.count() << " ms");
        const std::unique_ptr<Platform::Clock> clock =
            Platform::openTimerClock("timer (silent)", Platform::TimerDriven::ByTheWaits);
        handlerDelay = delay;
        stepsClock = clock.get();
        Platform::HeadlessDisplay display;
        EntryLog log;
        EXPECT_EQ(Platform::runProgram(display, *clock, watched(lateProgram, &log)), 0);
        ASSERT_GE(log.started.size(), 1u + 3 * (LateSteps - 1));
        for (std::size_t i = 1; i < 1 + 3 * (LateSteps - 1); ++i)
            EXPECT_EQ(log.started[i].tick - log.started[0].tick, 10 * i) << "entry " << i;
        // Each late step after the first (which follows the lead-in's rest) finds the waits behind; a quick
        // handler's rarely do (a wait that the machine wakes 20 ms late may).
        ASSERT_EQ(behindAsQueued.size(), std::size_t(LateSteps - 1));  // the last ends the program
        const auto behind = std::count(behindAsQueued.begin() + 1, behindAsQueued.end(), true);
        if (delay > 0ms) EXPECT_EQ(behind, LateSteps - 2);
        else EXPECT_LE(behind, LateSteps / 4);
    }
}

// Told as a display's waits tell it, each woken at the tick of the next change the main thread must see: on
// time, the waits are not behind, however many ticks each one tells; woken more than a note late, they are.
TEST(TimerClock, DrivenByTheWaitsIsBehindOnlyWhenTheWaitsComeLate) {
    for (const auto lateBy : {0ms, 40ms}) {  // 40 ms: 23 ticks
        SCOPED_TRACE(testing::Message() << "each wait woken " << lateBy.count() << " ms late");
        MusicQueue player([] {});
        const MusicQueue::Entry step[] = {{10, 1000}, {10, 1000}, {10, 1000}};
        player.setHandler(1, [&player, &step] { player.enqueue(step); });
        player.enableEvent();
        const std::unique_ptr<Platform::Clock> clock =
            Platform::openTimerClock("timer (silent)", Platform::TimerDriven::ByTheWaits);
        clock->start(player);
        player.enqueue(step);
        int behind = 0;
        constexpr int Waits = 8;
        for (int i = 0; i < Waits; ++i) {
            const auto until = clock->wakeBy();
            ASSERT_TRUE(until);
            std::this_thread::sleep_until(*until + lateBy);
            clock->tell();
            behind += clock->behind();
            player.checkEvents();
        }
        clock->stop();
        if (lateBy > 0ms) EXPECT_EQ(behind, Waits);
        else EXPECT_LE(behind, Waits / 4) << "a wait that the machine wakes 20 ms late may be behind";
    }
}

TEST(TimerClock, HearsEachTickAtItsDeadlineFromTheTickItStartsAt) {
    MusicQueue player([] {});
    player.advanceTicks(500);  // an idle player at tick 500, as a timer that stands in for a device finds it
    const std::unique_ptr<Platform::Clock> clock = Platform::openTimerClock();
    EXPECT_FALSE(clock->heardAt(500)) << "a timer that has not started has no schedule";
    const auto beforeStart = SteadyClock::now();
    clock->start(player);
    const auto afterStart = SteadyClock::now();
    ASSERT_TRUE(clock->heardAt(500));
    EXPECT_GE(*clock->heardAt(500), beforeStart);
    EXPECT_LE(*clock->heardAt(500), afterStart);
    // One tick apart to the nanosecond, 2048 / 1193180 s, before the start as after it.
    for (const std::uint64_t tick : {0u, 499u, 500u, 501u, 90000u}) {
        const auto spacing =
            std::chrono::duration_cast<std::chrono::nanoseconds>(*clock->heardAt(tick + 1) - *clock->heardAt(tick));
        EXPECT_NEAR(double(spacing.count()), 1e9 * 2048 / 1193180, 1.0) << "tick " << tick;
    }
    const auto started = SteadyClock::now();
    while (player.now() < 520 && SteadyClock::now() - started < 10s) std::this_thread::sleep_for(1ms);
    EXPECT_LE(*clock->heardAt(player.now()), SteadyClock::now()) << "a tick given is heard already";

    // A pause moves the schedule on: the tick it stopped at is heard again when it resumes.
    clock->pause();
    const std::uint64_t atPause = player.now();
    std::this_thread::sleep_for(20ms);
    const auto beforeResume = SteadyClock::now();
    clock->resume();
    EXPECT_GE(*clock->heardAt(atPause), beforeResume);
    clock->stop();
}

TEST(RealTimeClock, FallsBackToTheTimerWithoutADevice) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const std::unique_ptr<Platform::Clock> clock = Platform::openRealTimeClock();
    EXPECT_EQ(clock->describe().rfind("timer (silent; no audio device: ", 0), 0u) << clock->describe();
    MusicQueue player([] {});
    clock->start(player);
    const auto started = SteadyClock::now();
    while (player.now() < 3 && SteadyClock::now() - started < 10s) std::this_thread::sleep_for(1ms);
    clock->stop();
    EXPECT_GE(player.now(), 3u);
}

TEST(ShowClock, StartsOnTheTimerAndTheDeviceTakesOverInTheLeadInWithEveryTickInPlace) {
    OpenedLater device;
    ::setenv("SDL_DISKAUDIODELAY", "40", 1);  // a quarter of real speed, as in the recording test above
    const std::unique_ptr<Platform::ShowClock> clock = Platform::openShowClock();
    EXPECT_EQ(clock->describe(), "timer (silent; the audio device is opening)");
    Platform::HeadlessDisplay display;
    EntryLog log;
    std::future<int> program = std::async(
        std::launch::async, [&] { return Platform::runProgram(display, *clock, watched(stepProgram, &log)); });
    // The timer gives the lead-in's first ticks while the device cannot open.
    const auto limit = SteadyClock::now() + 20s;
    while (playerTick() < 200 && SteadyClock::now() < limit) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(clock->describe(), "timer (silent; the audio device is opening)");
    device.letOpen();
    ASSERT_EQ(program.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(program.get(), 0);
    EXPECT_EQ(clock->describe(), "audio device (48000 Hz, 768 samples)");
    EXPECT_EQ(clock->whyNoSound(), "");

    // Every entry at its tick, the first frame's event at tick 720 as on the timer alone.
    const std::vector<Expected> expected = expectedEntries();
    ASSERT_GE(log.started.size(), expected.size() - 1);
    const std::uint64_t t0 = log.started[0].tick;
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        EXPECT_EQ(log.started[i].tick - t0, expected[i].tick);
        EXPECT_EQ(log.started[i].entry.divisor, expected[i].divisor);
    }

    // The device's sound: the first note where it starts, the others from there at the samples' pace (a
    // tick is 82.39 samples; where in a tick the device took over leaves a sample either way), in pitch,
    // the rests silent.
    const std::vector<float> x = device.samples();
    std::size_t firstSound = 0;
    while (firstSound < x.size() && x[firstSound] == 0.0f) ++firstSound;
    const double samplesPerTick = double(MusicQueue::TicksDivisor) * Rate / MusicQueue::PitClock;
    const auto sampleAt = [&](std::uint64_t tick) {
        return std::size_t(double(firstSound) + double(tick - 730) * samplesPerTick + 0.5);
    };
    ASSERT_GT(x.size(), sampleAt(840));
    std::size_t fSound = sampleAt(785);
    while (fSound < x.size() && x[fSound] == 0.0f) ++fSound;
    EXPECT_NEAR(double(fSound), double(firstSound) + 60 * samplesPerTick, 1.0) << "the F starts out of place";
    const auto silentOver = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (x[i] != 0.0f) return testing::AssertionFailure() << "sample " << i << " is " << x[i];
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(silentOver(sampleAt(760) + 1, sampleAt(790) - 1));
    EXPECT_TRUE(silentOver(sampleAt(820) + 1, sampleAt(840)));
    const struct {
        std::uint64_t from, to;
        std::uint16_t divisor;
    } notes[] = {{730, 740, noteDivisor(D6, 3)}, {750, 760, noteDivisor(D6, 1)}, {790, 820, noteDivisor(F6, 1)}};
    for (const auto& note : notes) {
        SCOPED_TRACE(testing::Message() << "ticks " << note.from << " to " << note.to);
        const double hz = Analysis::pitchHz(x, sampleAt(note.from) + Fade, sampleAt(note.to) - Fade, Rate);
        EXPECT_NEAR(Analysis::cents(hz, Pc::toneHz(note.divisor)), 0.0, 1.0) << hz << " Hz";
    }
}

// The lead-in alone, a few ticks of it.
void shortProgram(Platform::Machine& m) {
    playMusic(m, "mbmlt200p64");
    const auto limit = SteadyClock::now() + 10s;
    while (m.music.now() < 20 && SteadyClock::now() < limit) std::this_thread::sleep_for(1ms);
    endProgram(m);
}

TEST(ShowClock, WithoutADeviceTheShowKeepsToTheTimerAndSaysWhy) {
    {
        SCOPED_TRACE("no such driver");
        ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        const std::unique_ptr<Platform::ShowClock> clock = Platform::openShowClock();
        Platform::HeadlessDisplay display;
        EXPECT_EQ(Platform::runProgram(display, *clock, watched(shortProgram)), 0);
        EXPECT_GE(playerTick(), 20u);
        const std::string why = "Audio target 'no-such-driver' not available";
        EXPECT_EQ(clock->describe(), "timer (silent; no audio device: " + why + ")");
        EXPECT_EQ(clock->whyNoSound(), "no audio device could be opened (" + why + ")");
    }
    SCOPED_TRACE("a device still opening when the show ends");
    struct stat before {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &before), 0);
    OpenedLater device;
    {
        const std::unique_ptr<Platform::ShowClock> clock = Platform::openShowClock();
        Platform::HeadlessDisplay display;
        EXPECT_EQ(Platform::runProgram(display, *clock, watched(shortProgram)), 0);
        EXPECT_GE(playerTick(), 20u);
        EXPECT_EQ(clock->whyNoSound(), "the audio device was still opening when the show ended");
        EXPECT_TRUE(Platform::soundDeviceStuck());
    }
    // Standard error is back, though the opening still waits in SDL and keeps it quiet no more.
    struct stat after {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &after), 0);
    EXPECT_EQ(after.st_dev, before.st_dev);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // Once it can, the opening ends by itself and closes the device it opened.
    device.letOpen();
    for (int i = 0; i < 500 && Platform::soundDeviceStuck(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(Platform::soundDeviceStuck());
}

}  // namespace
