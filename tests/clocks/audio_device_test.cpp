// The audio device alone, through SDL's file audio driver: a short program recorded and read back (pitch and
// place of every note, silent rests), pause and resume without a click, and the opening on a thread of its
// own, which a test holds back with a FIFO that nobody reads yet.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/clocks/audio_device.h"
#include "platform/clocks/real_time_clocks.h"
#include "platform/headless/headless_display.h"
#include "platform/music_queue.h"
#include "platform/pc/square_synth.h"
#include "platform/services.h"
#include "tests/clocks/clock_test_programs.h"
#include "tests/support/signal_analysis.h"

namespace {

using namespace std::chrono_literals;
using namespace ClockTests;
namespace Analysis = Audio::Analysis;

// The device, opened now.
std::unique_ptr<Platform::DeviceClock> openDevice() {
    std::string why;
    std::unique_ptr<Platform::DeviceClock> device = Platform::openAudioDevice(why);
    EXPECT_TRUE(device) << why;
    return device;
}

TEST(AudioDevice, RecordingHasEveryNoteInPitchAndInPlaceAndSilentRests) {
    const std::string path = testing::TempDir() + "kebabia-audio-" + std::to_string(::getpid()) + ".raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    // The file driver sleeps this long per 768-sample buffer (16 ms of sound). A buffer renders up to
    // nine ticks at once, so a handler has as little as one buffer's time to queue the next step before
    // the queue runs dry: a quarter of real speed gives it 40 ms on a busy machine. The samples are the
    // same at any speed.
    ::setenv("SDL_DISKAUDIODELAY", "40", 1);

    const std::unique_ptr<Platform::DeviceClock> clock = openDevice();
    ASSERT_TRUE(clock);
    ASSERT_EQ(clock->describe(), "audio device (48000 Hz, 768 samples)");
    Platform::HeadlessDisplay display;
    EntryLog log;
    EXPECT_EQ(Platform::runProgram(display, *clock, watched(stepProgram, &log)), 0);
    const std::vector<float> x = readFloats(path);
    std::remove(path.c_str());

    // The player took the entries the strings say, one after the other with no gap.
    const std::vector<Expected> expected = expectedEntries();
    ASSERT_GE(log.started.size(), expected.size() - 1);  // the end may come before the last rest starts
    const std::uint64_t t0 = log.started[0].tick;
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        EXPECT_EQ(log.started[i].tick - t0, expected[i].tick);
        EXPECT_EQ(log.started[i].entry.ticks, expected[i].ticks);
        EXPECT_EQ(log.started[i].entry.divisor, expected[i].divisor);
    }

    // Tick k of the clock first sounds at the sample whose accumulated 1193180s reach k x 2048 x rate,
    // and comes out of the synthesizer its latency later. Before the first callback, SDL writes whole
    // buffers of silence while the device is still paused: the first sound tells how many.
    constexpr std::uint64_t Buffer = 768;
    const std::size_t latency = std::size_t(Audio::SquareSynth(Rate).latency());
    std::size_t preroll = 0;
    auto sampleAt = [&](std::uint64_t tick) {
        const std::uint64_t k = t0 + tick;
        const std::uint64_t num = k * MusicQueue::TicksDivisor * Rate;
        return std::size_t(k == 0 ? 0 : (num + MusicQueue::PitClock - 1) / MusicQueue::PitClock - 1) + latency +
               preroll;
    };
    std::size_t firstSound = 0;
    while (firstSound < x.size() && x[firstSound] == 0.0f) ++firstSound;
    ASSERT_GE(firstSound, sampleAt(730));
    preroll = firstSound - sampleAt(730);
    EXPECT_EQ(preroll % Buffer, 0u) << "the first note starts " << preroll % Buffer << " samples late";
    ASSERT_GE(x.size(), sampleAt(840));

    // The rest step and the one after the last note: exact zeros, from their first sample.
    auto silentOver = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (x[i] != 0.0f) return testing::AssertionFailure() << "sample " << i << " is " << x[i];
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(silentOver(sampleAt(760), sampleAt(790)));
    EXPECT_TRUE(silentOver(sampleAt(820), sampleAt(840)));

    // Each note at its place, in pitch within a cent; legato notes change without a gap. F1 three times
    // is one 30-tick tone.
    struct Note {
        std::uint64_t from, to;
        std::uint16_t divisor;
    };
    const std::array<Note, 4> notes = {{{730, 740, noteDivisor(D6, 3)},
                                        {740, 750, noteDivisor(D6, 2)},
                                        {750, 760, noteDivisor(D6, 1)},
                                        {790, 820, noteDivisor(F6, 1)}}};
    for (const Note& note : notes) {
        SCOPED_TRACE(testing::Message() << "ticks " << note.from << " to " << note.to);
        const double hz = Analysis::pitchHz(x, sampleAt(note.from) + Fade, sampleAt(note.to) - Fade, Rate);
        EXPECT_NEAR(Analysis::cents(hz, Pc::toneHz(note.divisor)), 0.0, 1.0) << hz << " Hz";
    }
    EXPECT_GT(Analysis::peakDbfs(std::span(x).subspan(sampleAt(730), sampleAt(760) - sampleAt(730))), -13.0);

    // stop() faded out and left silence at the end of the file.
    EXPECT_EQ(x.back(), 0.0f);
}

// Ctrl-Z on the device: a long note paused in the middle and resumed.
Platform::Clock* pausedClock = nullptr;
std::uint64_t ticksAtPause = 0, ticksAfterPause = 0;
bool heardWhileRunning = false, heardWhilePaused = true;

void waitForTick(const MusicQueue& player, std::uint64_t tick) {
    const auto limit = SteadyClock::now() + 20s;
    while (player.now() < tick && SteadyClock::now() < limit) std::this_thread::sleep_for(1ms);
}

std::string pausedPath;

// Waits until the file driver has written `bytes` more to the recording, at its own pace.
void waitForRecording(std::uintmax_t bytes) {
    std::error_code error;
    const std::uintmax_t start = std::filesystem::file_size(pausedPath, error);
    const auto limit = SteadyClock::now() + 20s;
    while (std::filesystem::file_size(pausedPath, error) < start + bytes && SteadyClock::now() < limit)
        std::this_thread::sleep_for(1ms);
}

void pausedNoteProgram(Platform::Machine& m) {
    playMusic(m, "mbmlt200o2a4");  // 180 ticks of A2
    waitForTick(m.music, 60);
    heardWhileRunning = pausedClock->heardAt(60).has_value();
    pausedClock->pause();
    ticksAtPause = m.music.now();
    heardWhilePaused = pausedClock->heardAt(ticksAtPause).has_value();
    // While paused the file driver goes on writing silence: 4096 samples of it (85 ms) make a gap that the
    // tone on either side cannot be mistaken for.
    waitForRecording(4096 * sizeof(float));
    ticksAfterPause = m.music.now();
    pausedClock->resume();
    waitForTick(m.music, 200);
    endProgram(m);
}

TEST(AudioDevice, PauseFadesOutHoldsTheTicksAndResumeFadesBackIn) {
    const std::string path = testing::TempDir() + "kebabia-pause-" + std::to_string(::getpid()) + ".raw";
    pausedPath = path;
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "20", 1);
    const std::unique_ptr<Platform::DeviceClock> clock = openDevice();
    ASSERT_TRUE(clock);
    ASSERT_EQ(clock->describe().rfind("audio device", 0), 0u) << clock->describe();
    pausedClock = clock.get();
    Platform::HeadlessDisplay display;
    EXPECT_EQ(Platform::runProgram(display, *clock, pausedNoteProgram), 0);
    const std::vector<float> x = readFloats(path);
    std::remove(path.c_str());
    EXPECT_EQ(ticksAfterPause, ticksAtPause) << "the player ran on while paused";
    // When a tick is heard is told from the callbacks' timing, only while the device runs.
    EXPECT_TRUE(heardWhileRunning);
    EXPECT_FALSE(heardWhilePaused);
    EXPECT_FALSE(clock->heardAt(ticksAtPause)) << "after the end";

    // Tone, a gap of silence (at least what was written while paused), tone again, silence.
    auto nextSound = [&](std::size_t i) {
        while (i < x.size() && x[i] == 0.0f) ++i;
        return i;
    };
    auto nextGap = [&](std::size_t i) {  // a run of zeros longer than any the tone has
        for (std::size_t run = 0; i < x.size(); ++i) {
            run = x[i] == 0.0f ? run + 1 : 0;
            if (run == 256) return i + 1 - run;
        }
        return x.size();
    };
    const std::size_t start = nextSound(0), pausedAt = nextGap(start), resumedAt = nextSound(pausedAt);
    const std::size_t end = nextGap(resumedAt);
    ASSERT_LT(end, x.size());
    EXPECT_GE(resumedAt - pausedAt, 4096u);  // the file driver writes silence at its own pace while paused

    const double hz = Pc::toneHz(noteDivisor(7040, 2));
    EXPECT_NEAR(Analysis::cents(Analysis::pitchHz(x, start + Fade, pausedAt - Fade, Rate), hz), 0.0, 1.0);
    EXPECT_NEAR(Analysis::cents(Analysis::pitchHz(x, resumedAt + Fade, end - Fade, Rate), hz), 0.0, 1.0);
    // No click either way: the last and first 0.2 ms around the gap stay far below the plateau.
    auto peak = [&](std::size_t from, std::size_t to) {
        float p = 0;
        for (std::size_t i = from; i < to; ++i) p = std::max(p, std::abs(x[i]));
        return p;
    };
    const float plateau = float(Audio::SquareSynth::Amplitude);
    EXPECT_LT(peak(pausedAt - 10, pausedAt), 0.05f * plateau);
    EXPECT_LT(peak(resumedAt, resumedAt + 10), 0.05f * plateau);
}

// SDL's dummy driver keeps only powers of two, rounding 768 up to 1024: a buffer longer than a step's last
// note, whose queue would run dry within one callback (and which SDL 2.26 then overruns). The device opens
// again with 512, and every step follows the one before at its tick.
TEST(AudioDevice, ADeviceThatRoundsItsBufferUpOpensAgainWithOneThatKeepsEveryStepInPlace) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::unique_ptr<Platform::DeviceClock> clock = openDevice();
    ASSERT_TRUE(clock);
    EXPECT_EQ(clock->describe(), "audio device (48000 Hz, 512 samples)");
    Platform::HeadlessDisplay display;
    EntryLog log;
    EXPECT_EQ(Platform::runProgram(display, *clock, watched(stepProgram, &log)), 0);
    const std::vector<Expected> expected = expectedEntries();
    ASSERT_GE(log.started.size(), expected.size() - 1);
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        EXPECT_EQ(log.started[i].tick - log.started[0].tick, expected[i].tick);
    }
}

// The opening on a thread of its own ends once the device has opened (here, once its FIFO has a reader), or
// with SDL's reason when none can; one left behind ends by itself later, closing what it opened.
TEST(AudioDevice, OpensOnAThreadOfItsOwnAndAnOpeningLeftBehindEndsByItself) {
    const auto ends = [](Platform::DeviceOpening& opening) {
        for (int i = 0; i < 2000 && !opening.finished(); ++i) std::this_thread::sleep_for(5ms);
        return opening.finished();
    };
    {
        SCOPED_TRACE("no such driver");
        ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        const std::unique_ptr<Platform::DeviceOpening> opening = Platform::openAudioDeviceOnThread();
        ASSERT_TRUE(ends(*opening));
        std::string why;
        EXPECT_FALSE(opening->take(why));
        EXPECT_EQ(why, "Audio target 'no-such-driver' not available");
    }
    {
        SCOPED_TRACE("a device that opens once its file has a reader");
        OpenedLater device;
        const std::unique_ptr<Platform::DeviceOpening> opening = Platform::openAudioDeviceOnThread();
        std::this_thread::sleep_for(100ms);  // absence can only be seen by letting the time pass
        EXPECT_FALSE(opening->finished());
        device.letOpen();
        ASSERT_TRUE(ends(*opening));
        std::string why;
        const std::unique_ptr<Platform::DeviceClock> clock = opening->take(why);
        ASSERT_TRUE(clock) << why;
        EXPECT_EQ(clock->describe(), "audio device (48000 Hz, 768 samples)");
    }
    SCOPED_TRACE("an opening left behind");
    OpenedLater device;
    {
        const std::unique_ptr<Platform::DeviceOpening> opening = Platform::openAudioDeviceOnThread();
        EXPECT_FALSE(opening->awaitOrAbandon(50ms));
        EXPECT_TRUE(Platform::soundDeviceStuck());
        std::string why;
        EXPECT_FALSE(opening->take(why)) << "a device left behind is not handed over";
    }
    device.letOpen();
    for (int i = 0; i < 500 && Platform::soundDeviceStuck(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(Platform::soundDeviceStuck());
}

}  // namespace
