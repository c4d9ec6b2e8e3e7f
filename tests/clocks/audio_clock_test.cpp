// The real-time clocks: a short program recorded through SDL's file audio driver and read back (pitch and
// place of every note, silent rests), the timer thread's pacing, pause and resume, and the fallback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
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
#include "platform/program.h"
#include "tests/support/audio_clock.h"
#include "tests/support/signal_analysis.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
namespace Analysis = Audio::Analysis;

constexpr std::uint64_t Rate = 48000;     // what the file driver grants
constexpr std::size_t Fade = Rate / 500;  // the synthesizer's fade, and then some

// Every entry the player takes, with the tick it started at and the moment it did.
struct EntryLog final : MusicQueue::Observer {
    struct Started {
        std::uint64_t tick;
        MusicQueue::Entry entry;
        SteadyClock::time_point at;
    };
    std::mutex mutex;
    std::vector<Started> started;
    void noteStarted(std::uint64_t tick, MusicQueue::Entry entry) override {
        std::lock_guard lock(mutex);
        started.push_back({tick, entry, SteadyClock::now()});
    }
};

// The program: the lead-in, then one step per play event, then the end.
const std::array<const char*, 4> Steps = {"o3d64o2d64o1d64", "o3p64o2p64o1p64", "o1F64o1F64o1F64", "p64p64p64"};
std::size_t stepsPlayed = 0;
std::size_t handlerCalls = 0;

void stepHandler() {
    ++handlerCalls;
    if (stepsPlayed == Steps.size()) endProgram();
    playMusic(Steps[stepsPlayed++]);
}

void stepProgram() {
    stepsPlayed = 0;
    handlerCalls = 0;
    setPlayHandler(1, stepHandler);
    enablePlayEvent();
    playMusic("mbmlt200p1p64");
    for (;;) {
        waitKeyOrEvent();
        checkEvents();
    }
}

// The music strings' pitches: octave 6 in Hz, lower octaves halved with rounding half up; the tone is the
// PIT divisor's.
std::uint16_t noteDivisor(int octave6Hz, int octave) {
    const int d = 1 << (6 - octave);
    return std::uint16_t(MusicQueue::PitClock / ((octave6Hz + d / 2) / d));
}
constexpr int D6 = 4699, F6 = 5588;

struct Expected {
    std::uint64_t tick;  // after the lead-in's start
    std::uint16_t ticks, divisor;
};
std::vector<Expected> expectedEntries() {
    std::vector<Expected> e = {{0, 720, 0}, {720, 10, 0}};
    const std::array<std::array<std::uint16_t, 3>, 4> steps = {{
        {noteDivisor(D6, 3), noteDivisor(D6, 2), noteDivisor(D6, 1)},
        {0, 0, 0},
        {noteDivisor(F6, 1), noteDivisor(F6, 1), noteDivisor(F6, 1)},
        {0, 0, 0},
    }};
    std::uint64_t tick = 730;
    for (const auto& step : steps) {
        for (std::uint16_t divisor : step) {
            e.push_back({tick, 10, divisor});
            tick += 10;
        }
    }
    return e;
}

std::vector<float> readFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

TEST(AudioClock, RecordingHasEveryNoteInPitchAndInPlaceAndSilentRests) {
    const std::string path = testing::TempDir() + "kebabia-audio-" + std::to_string(::getpid()) + ".raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    // The file driver sleeps this long per 512-sample buffer (10.7 ms of sound). A buffer renders up to
    // six ticks at once, so a handler has as little as one buffer's time to queue the next step before
    // the queue runs dry: a quarter of real speed gives it 40 ms on a busy machine. The samples are the
    // same at any speed.
    ::setenv("SDL_DISKAUDIODELAY", "40", 1);

    const std::unique_ptr<Platform::Clock> clock = Platform::openRealTimeClock();
    ASSERT_EQ(clock->describe(), "audio device (48000 Hz, 512 samples)");
    Platform::HeadlessDisplay display;
    EntryLog log;
    MusicQueue::setObserver(&log);
    EXPECT_EQ(Platform::runProgram(display, *clock, stepProgram), 0);
    MusicQueue::setObserver(nullptr);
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
    constexpr std::uint64_t Buffer = 512;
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
        EXPECT_NEAR(Analysis::cents(hz, MusicQueue::toneHz(note.divisor)), 0.0, 1.0) << hz << " Hz";
    }
    EXPECT_GT(Analysis::peakDbfs(std::span(x).subspan(sampleAt(730), sampleAt(760) - sampleAt(730))), -13.0);

    // stop() faded out and left silence at the end of the file.
    EXPECT_EQ(x.back(), 0.0f);
}

// Ctrl-Z on the audio clock: a long note paused in the middle and resumed.
Platform::Clock* pausedClock = nullptr;
std::uint64_t ticksAtPause = 0, ticksAfterPause = 0;

void waitForTick(std::uint64_t tick) {
    const auto limit = SteadyClock::now() + 20s;
    while (MusicQueue::now() < tick && SteadyClock::now() < limit) std::this_thread::sleep_for(1ms);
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

void pausedNoteProgram() {
    playMusic("mbmlt200o2a4");  // 180 ticks of A2
    waitForTick(60);
    pausedClock->pause();
    ticksAtPause = MusicQueue::now();
    // While paused the file driver goes on writing silence: 4096 samples of it (85 ms) make a gap that the
    // tone on either side cannot be mistaken for.
    waitForRecording(4096 * sizeof(float));
    ticksAfterPause = MusicQueue::now();
    pausedClock->resume();
    waitForTick(200);
    endProgram();
}

TEST(AudioClock, PauseFadesOutHoldsTheTicksAndResumeFadesBackIn) {
    const std::string path = testing::TempDir() + "kebabia-pause-" + std::to_string(::getpid()) + ".raw";
    pausedPath = path;
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "20", 1);
    const std::unique_ptr<Platform::Clock> clock = Platform::openRealTimeClock();
    ASSERT_EQ(clock->describe().rfind("audio device", 0), 0u) << clock->describe();
    pausedClock = clock.get();
    Platform::HeadlessDisplay display;
    EXPECT_EQ(Platform::runProgram(display, *clock, pausedNoteProgram), 0);
    const std::vector<float> x = readFloats(path);
    std::remove(path.c_str());
    EXPECT_EQ(ticksAfterPause, ticksAtPause) << "the player ran on while paused";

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

    const double hz = MusicQueue::toneHz(noteDivisor(7040, 2));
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

// A device that stops taking samples: SDL's file driver writing into a FIFO whose reader stops reading. The
// show must go on at the same pace on the timer, from the very tick that the device's samples reached.
struct FifoReader {
    explicit FifoReader(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {}
    ~FifoReader() {
        stop();
        if (fd >= 0) ::close(fd);
    }
    // Reads on its own thread until stop().
    void start() {
        reading = true;
        thread = std::thread([this] {
            while (reading.load()) readSome(10);
        });
    }
    void stop() {
        reading = false;
        if (thread.joinable()) thread.join();
    }
    // Reads what comes within `ms`; false at the end of the file.
    bool readSome(int ms) {
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, ms) <= 0) return true;
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return n < 0;
        bytes.append(buffer, std::size_t(n));
        return true;
    }
    int fd;
    std::string bytes;
    std::atomic<bool> reading{false};
    std::thread thread;
};

// Three seconds of legato notes, ten ticks each, with no rest among them: whenever the device stops, a tone
// is sounding.
int scaleSteps = 0;
void scaleStep() {
    if (++scaleSteps > 22) endProgram();
    playMusic("o2c64d64e64f64g64a64b64o3c64");
}
void scaleProgram() {
    scaleSteps = 0;
    setPlayHandler(1, scaleStep);
    enablePlayEvent();
    playMusic("mbmlt200o2c64");
    for (;;) {
        waitKeyOrEvent();
        checkEvents();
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
    MusicQueue::setObserver(&log);
    std::future<int> program =
        std::async(std::launch::async, [&] { return Platform::runProgram(display, *clock, scaleProgram); });
    // Half a second into the music the reader stops: the FIFO fills, and the driver waits in its write for ever.
    const auto limit = SteadyClock::now() + 20s;
    while (MusicQueue::now() < 300 && SteadyClock::now() < limit) std::this_thread::sleep_for(1ms);
    reader.stop();

    const bool ended = program.wait_for(30s) == std::future_status::ready;
    if (!ended) {  // let the program end before failing
        reader.start();
        program.wait();
        reader.stop();
    }
    MusicQueue::setObserver(nullptr);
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

    // From the first entry the timer started on, never ahead of real time: no burst of catching up.
    const double tickSeconds = double(MusicQueue::TicksDivisor) / MusicQueue::PitClock;
    std::size_t first = 0;
    while (first < log.started.size() && log.started[first].tick <= handedOver) ++first;
    ASSERT_LT(first + 10, log.started.size()) << "the show did not go on after the device stopped";
    for (std::size_t i = first + 1; i < log.started.size(); ++i) {
        const double elapsed = std::chrono::duration<double>(log.started[i].at - log.started[first].at).count();
        const double ticks = double(log.started[i].tick - log.started[first].tick);
        EXPECT_GE(elapsed, (ticks - 1) * tickSeconds) << "entry " << i << " came early";
    }
}

TEST(TimerClock, KeepsToRealTimePausesAndResumesWithoutCatchingUp) {
    MusicQueue::resetMusic();
    const std::unique_ptr<Platform::Clock> clock = Platform::openTimerClock();
    EXPECT_EQ(clock->describe(), "timer (silent)");
    const double tickSeconds = double(MusicQueue::TicksDivisor) / MusicQueue::PitClock;
    auto ticksIn = [&](SteadyClock::duration d) { return std::chrono::duration<double>(d).count() / tickSeconds; };

    const auto started = SteadyClock::now();
    clock->start();
    while (MusicQueue::now() < 30 && SteadyClock::now() - started < 10s) std::this_thread::sleep_for(1ms);
    clock->pause();
    const std::uint64_t atPause = MusicQueue::now();
    // Never ahead of real time (the deadlines are absolute; a late wake-up can only lag).
    EXPECT_GE(atPause, 30u);
    EXPECT_LE(double(atPause), ticksIn(SteadyClock::now() - started) + 1.0);

    // About 58 ticks' time that must not be played: absence can only be seen by letting the time pass.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(MusicQueue::now(), atPause);

    const auto resumed = SteadyClock::now();
    clock->resume();
    while (MusicQueue::now() < atPause + 10 && SteadyClock::now() - resumed < 10s) std::this_thread::sleep_for(1ms);
    clock->stop();
    const std::uint64_t gained = MusicQueue::now() - atPause;
    EXPECT_LE(double(gained), ticksIn(SteadyClock::now() - resumed) + 1.0) << "caught up on the pause";

    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(MusicQueue::now(), atPause + gained) << "ticks after stop";
    clock->resume();  // a stopped clock stays stopped
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(MusicQueue::now(), atPause + gained);
}

TEST(TimerClock, DrivesAProgramStepByStep) {
    const std::unique_ptr<Platform::Clock> clock = Platform::openTimerClock();
    Platform::HeadlessDisplay display;
    EntryLog log;
    MusicQueue::setObserver(&log);
    EXPECT_EQ(Platform::runProgram(display, *clock, stepProgram), 0);
    MusicQueue::setObserver(nullptr);
    EXPECT_EQ(handlerCalls, Steps.size() + 1);
    ASSERT_GE(log.started.size(), 2 + 3 * Steps.size() - 1);
    EXPECT_EQ(log.started[1].tick - log.started[0].tick, 720u);
}

TEST(TimerClock, HearsEachTickAtItsDeadlineFromTheTickItStartsAt) {
    MusicQueue::resetMusic();
    MusicQueue::advanceTicks(500);  // an idle player at tick 500, as a timer that stands in for a device finds it
    const std::unique_ptr<Platform::Clock> clock = Platform::openTimerClock();
    EXPECT_FALSE(clock->heardAt(500)) << "a timer that has not started has no schedule";
    const auto beforeStart = SteadyClock::now();
    clock->start();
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
    while (MusicQueue::now() < 520 && SteadyClock::now() - started < 10s) std::this_thread::sleep_for(1ms);
    EXPECT_LE(*clock->heardAt(MusicQueue::now()), SteadyClock::now()) << "a tick given is heard already";

    // A pause moves the schedule on: the tick it stopped at is heard again when it resumes.
    clock->pause();
    const std::uint64_t atPause = MusicQueue::now();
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
    MusicQueue::resetMusic();
    clock->start();
    const auto started = SteadyClock::now();
    while (MusicQueue::now() < 3 && SteadyClock::now() - started < 10s) std::this_thread::sleep_for(1ms);
    clock->stop();
    EXPECT_GE(MusicQueue::now(), 3u);
}

// The show's clock, whose device opens while the timer runs. SDL's file driver opens its file as it opens
// the device, and a FIFO's opening for writing waits for a reader: the device opens when the test says so.
struct OpenedLater {
    std::string path = testing::TempDir() + "kebabia-later-" + std::to_string(::getpid()) + ".fifo";
    std::unique_ptr<FifoReader> reader;
    OpenedLater() {
        std::remove(path.c_str());
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    }
    ~OpenedLater() {
        if (!reader) letOpen();  // the device's opening must not wait for ever
        reader->stop();
        std::remove(path.c_str());
    }
    void letOpen() {
        reader = std::make_unique<FifoReader>(path);
        reader->start();
    }
    // Everything the device wrote, once it has closed.
    std::vector<float> samples() {
        reader->stop();
        while (reader->readSome(2000)) {}
        std::vector<float> x(reader->bytes.size() / sizeof(float));
        std::memcpy(x.data(), reader->bytes.data(), x.size() * sizeof(float));
        return x;
    }
};

TEST(ShowClock, StartsOnTheTimerAndTheDeviceTakesOverInTheLeadInWithEveryTickInPlace) {
    OpenedLater device;
    ::setenv("SDL_DISKAUDIODELAY", "40", 1);  // a quarter of real speed, as in the recording test above
    const std::unique_ptr<Platform::ShowClock> clock = Platform::openShowClock();
    EXPECT_EQ(clock->describe(), "timer (silent; the audio device is opening)");
    Platform::HeadlessDisplay display;
    EntryLog log;
    MusicQueue::setObserver(&log);
    std::future<int> program =
        std::async(std::launch::async, [&] { return Platform::runProgram(display, *clock, stepProgram); });
    // The timer gives the lead-in's first ticks while the device cannot open.
    const auto limit = SteadyClock::now() + 20s;
    while (MusicQueue::now() < 200 && SteadyClock::now() < limit) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(clock->describe(), "timer (silent; the audio device is opening)");
    device.letOpen();
    ASSERT_EQ(program.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(program.get(), 0);
    MusicQueue::setObserver(nullptr);
    EXPECT_EQ(clock->describe(), "audio device (48000 Hz, 512 samples)");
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
        EXPECT_NEAR(Analysis::cents(hz, MusicQueue::toneHz(note.divisor)), 0.0, 1.0) << hz << " Hz";
    }
}

// The lead-in alone, a few ticks of it.
void shortProgram() {
    playMusic("mbmlt200p64");
    const auto limit = SteadyClock::now() + 10s;
    while (MusicQueue::now() < 20 && SteadyClock::now() < limit) std::this_thread::sleep_for(1ms);
    endProgram();
}

TEST(ShowClock, WithoutADeviceTheShowKeepsToTheTimerAndSaysWhy) {
    {
        SCOPED_TRACE("no such driver");
        ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        const std::unique_ptr<Platform::ShowClock> clock = Platform::openShowClock();
        Platform::HeadlessDisplay display;
        EXPECT_EQ(Platform::runProgram(display, *clock, shortProgram), 0);
        EXPECT_GE(MusicQueue::now(), 20u);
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
        EXPECT_EQ(Platform::runProgram(display, *clock, shortProgram), 0);
        EXPECT_GE(MusicQueue::now(), 20u);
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
