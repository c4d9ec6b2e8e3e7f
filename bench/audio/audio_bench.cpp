// Figures for the sound and the clocks: alias level and CPU cost of the synthesis, how evenly the timer
// clock spaces the frames of a running program, and what a stalled sound device costs the show.
//
//   audio_bench                 everything, 300 frames with the timer clock on its thread, then driven by the waits
//   audio_bench --frames N      N frames
//   audio_bench --real-time     frames on the show's clock (the audio device where one opens, taking over
//                               from the timer; SDL_AUDIODRIVER=dummy on a machine without a sound card)
//   audio_bench --stalled       the stalled device alone
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/clocks/real_time_clocks.h"
#include "platform/clocks/sample_clock.h"
#include "platform/clocks/virtual_clock.h"
#include "platform/headless/headless_display.h"
#include "platform/pc/square_synth.h"
#include "platform/services.h"
#include "tests/support/signal_analysis.h"

namespace {

using Platform::MusicQueue;

constexpr int Rate = 48000;
using SteadyClock = std::chrono::steady_clock;

std::uint16_t divisorFor(double hz) { return std::uint16_t(MusicQueue::PitClock / hz); }

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void aliasLevels() {
    std::printf("Worst alias component (dB below the fundamental, whole band to %d Hz, %d Hz sampling):\n", Rate / 2,
                Rate);
    for (double hz : {1976.0, 55.0, 440.0, 3951.0, 7902.0}) {
        const std::uint16_t divisor = divisorFor(hz);
        Audio::SquareSynth synth(Rate);
        synth.setDivisor(divisor);
        std::vector<float> x(4096 + (1 << 17));
        synth.render(x.data(), x.size());
        const double level = Audio::Analysis::worstAliasDbc(std::span(x).subspan(4096), Rate, Pc::toneHz(divisor));
        std::printf("  %7.1f Hz (divisor %5u): %7.1f dBc\n", Pc::toneHz(divisor), divisor, level);
    }
}

// CPU milliseconds per second of sound, best of several runs (the machine is shared).
template <typename Render>
double costPerSecond(Render render) {
    constexpr int Seconds = 10;
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const double start = threadCpuSeconds();
        for (int s = 0; s < Seconds; ++s) render();
        best = std::min(best, (threadCpuSeconds() - start) / Seconds);
    }
    return best * 1e3;
}

void synthesisCost() {
    std::printf("\nCPU per second of sound (best of 5 runs of 10 s):\n");
    std::vector<float> f(Rate);
    std::vector<std::int16_t> i16(Rate);
    for (double hz : {0.0, 55.0, 440.0, 1976.0}) {
        Audio::SquareSynth synth(Rate);
        synth.setDivisor(hz == 0.0 ? 0 : divisorFor(hz));
        const double ms = costPerSecond([&] { synth.render(f.data(), f.size()); });
        const std::string tone = hz == 0.0 ? "rest:" : std::to_string(int(hz)) + " Hz:";
        std::printf("  synthesis, float, %-10s %.3f ms\n", tone.c_str(), ms);
    }
    {
        Audio::SquareSynth synth(Rate);
        synth.setDivisor(divisorFor(1976));
        const double ms = costPerSecond([&] { synth.render(i16.data(), i16.size()); });
        std::printf("  synthesis, int16, %-10s %.3f ms\n", "1976 Hz:", ms);
    }
    {
        // The audio callback's loop as it runs: the sample clock advancing the player through a long note of
        // B4 (1976 Hz), taking the player's lock once per change.
        static double ms = 0;
        Platform::HeadlessDisplay display;
        Platform::VirtualClock clock;
        Platform::runProgram(display, clock, [](Platform::Machine& m) {
            std::string notes = "mbmlt32o4";
            for (int i = 0; i < MusicQueue::Capacity; ++i) notes += "b1";
            playMusic(m, notes);  // 38 notes of 4500 ticks: nearly five minutes of sound
            Platform::SampleClock samples(Rate);
            samples.drive(m.music);
            std::vector<float> out(Rate);
            ms = costPerSecond([&] { samples.render(out.data(), out.size()); });
        });
        std::printf("  audio callback (sample clock and player), 1976 Hz: %.3f ms\n", ms);
    }
}

// ---- Frame spacing ----

// A frame per play event, as the demo draws one: the handler queues the next step and changes the screen,
// which the platform shows at its next wait. Timed twice: when the handler starts (the event's wake-up) and
// when the frame is shown, with the tick of the event it was drawn for.
int framesWanted = 300;
int framesDone = 0;
struct Frame {
    SteadyClock::time_point at;
    std::uint64_t tick;
};
std::vector<Frame> frameStarts, framesShown;

struct ShowTimed final : Platform::HeadlessDisplay {
    void show(const Pc::ScreenSnapshot& screen) override {
        framesShown.push_back({SteadyClock::now(), music().servedEventTick()});
        HeadlessDisplay::show(screen);
    }
};

void frameHandler(Platform::Machine& m) {
    frameStarts.push_back({SteadyClock::now(), m.music.servedEventTick()});
    if (++framesDone > framesWanted) endProgram(m);
    playMusic(m, "o3d64o2d64o1d64");
    writeScreenByte(m, 0, framesDone & 0xFF);
}

void frameProgram(Platform::Machine& m) {
    setPlayHandler(m, 1, [&m] { frameHandler(m); });
    enablePlayEvent(m);
    playMusic(m, "mbmlt200p1p64");
    for (;;) {
        waitKeyOrEvent(m);
        checkEvents(m);
    }
}

// The spacing of `frames` (the first `skip` left out: the lead-in's), in ms, and their times against the
// ticks of their events through the line that fits them best, whose slope is the clock's pace over the whole
// run. SDL's dummy and file drivers keep the pace of their sleeps, a few percent off the wall clock's and
// wandering with the machine's load, so with a device the spacing is what shows the frames' own jitter: the
// line also takes in how the device's pace wandered, as the wake-ups' times show.
void printSpacing(const char* what, const std::vector<Frame>& frames, std::size_t skip) {
    const double tickMs = 1e3 * MusicQueue::TicksDivisor / MusicQueue::PitClock;
    if (frames.size() < skip + 3) {
        std::printf("  %s: too few frames\n", what);
        return;
    }
    const auto ms = [&](const Frame& f) {
        return std::chrono::duration<double, std::milli>(f.at - frames[skip].at).count();
    };
    std::vector<double> gaps;
    for (std::size_t i = skip + 1; i < frames.size(); ++i) gaps.push_back(ms(frames[i]) - ms(frames[i - 1]));
    double sum = 0, sq = 0;
    for (double g : gaps) sum += g;
    const double mean = sum / double(gaps.size());
    for (double g : gaps) sq += (g - mean) * (g - mean);
    const double spread = std::sqrt(sq / double(gaps.size()));
    const auto [lo, hi] = std::minmax_element(gaps.begin(), gaps.end());
    // Least squares of time on the events' ticks.
    double mx = 0, my = 0;
    const std::size_t n = frames.size() - skip;
    for (std::size_t i = skip; i < frames.size(); ++i) {
        mx += double(frames[i].tick - frames[skip].tick);
        my += ms(frames[i]);
    }
    mx /= double(n);
    my /= double(n);
    double sxx = 0, sxy = 0;
    for (std::size_t i = skip; i < frames.size(); ++i) {
        const double x = double(frames[i].tick - frames[skip].tick) - mx;
        sxx += x * x;
        sxy += x * (ms(frames[i]) - my);
    }
    const double pace = sxy / sxx;
    double residualSq = 0, worst = 0;
    for (std::size_t i = skip; i < frames.size(); ++i) {
        const double r = ms(frames[i]) - (my + (double(frames[i].tick - frames[skip].tick) - mx) * pace);
        residualSq += r * r;
        worst = std::max(worst, std::abs(r));
    }
    const double residual = std::sqrt(residualSq / double(n));
    std::printf("  %s (%zu frames):\n", what, n);
    std::printf("    spacing: mean %.3f ms = %.4f ticks (%+.3f %%), sd %.3f ms, min / max %.3f / %.3f ms\n", mean,
                mean / tickMs, 100 * (mean / (30 * tickMs) - 1), spread, *lo, *hi);
    std::printf("    against one pace for the whole run (%.4f ms a tick, %+.3f %%): sd %.3f ms, worst %.3f ms\n", pace,
                100 * (pace / tickMs - 1), residual, worst);
}

void frameSpacing(std::unique_ptr<Platform::Clock> clock) {
    framesDone = 0;
    frameStarts.clear();
    framesShown.clear();
    frameStarts.reserve(std::size_t(framesWanted) + 2);
    framesShown.reserve(std::size_t(framesWanted) + 2);
    ShowTimed display;
    Platform::runProgram(display, *clock, frameProgram);
    std::printf("\nFrames every 30 ticks (ideal %.3f ms), %d frames, clock: %s\n",
                30e3 * MusicQueue::TicksDivisor / MusicQueue::PitClock, framesWanted, clock->describe().c_str());
    // The first show is the empty screen's; the first frames run while a device's timing settles.
    printSpacing("the event's wake-up, when the frame is drawn", frameStarts, 10);
    std::vector<Frame> shown(framesShown.begin() + std::min<std::ptrdiff_t>(1, std::ptrdiff_t(framesShown.size())),
                             framesShown.end());
    printSpacing("the frame shown", shown, 10);
}

// ---- A stalled device ----

// SDL's file driver writing into a FIFO whose reader stops after a second: how long the player stands still
// before the timer takes over (the FIFO's 64 KiB, a third of a second of sound, then the watchdog's quarter
// of a second), the pace after, and how long the ending waits for the device it lets go of.
struct EndTimed final : Platform::HeadlessDisplay {
    SteadyClock::time_point givenBack;
    void giveBack(const Pc::ScreenSnapshot& finalScreen) override {
        HeadlessDisplay::giveBack(finalScreen);
        givenBack = SteadyClock::now();  // what follows is the clock's stop()
    }
};

std::atomic<bool> stalledEndWanted{false};
std::atomic<const MusicQueue*> stalledPlayer{nullptr};  // the running program's, for the thread that watches it

void stalledStep(Platform::Machine& m) {
    if (stalledEndWanted.load()) endProgram(m);
    playMusic(m, "o2c64d64e64f64g64a64b64o3c64");
}

void stalledProgram(Platform::Machine& m) {
    stalledPlayer = &m.music;
    setPlayHandler(m, 1, [&m] { stalledStep(m); });
    enablePlayEvent(m);
    playMusic(m, "mbmlt200o2c64");
    for (;;) {
        waitKeyOrEvent(m);
        checkEvents(m);
    }
}

void stalledDevice() {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kebabia-bench-" + std::to_string(getpid()) + ".fifo")).string();
    std::remove(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0) return std::perror("audio_bench: mkfifo");
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    std::atomic<bool> reading{true};
    std::thread drain([&] {
        char buffer[65536];
        while (reading.load()) {
            pollfd in{reader, POLLIN, 0};
            if (poll(&in, 1, 5) > 0 && read(reader, buffer, sizeof buffer) <= 0) break;
        }
    });
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    const std::unique_ptr<Platform::Clock> clock = Platform::openRealTimeClock();
    std::printf("\nA stalled device (SDL's file driver into a FIFO whose reader stops), clock: %s\n",
                clock->describe().c_str());
    EndTimed display;
    std::thread program([&] { Platform::runProgram(display, *clock, stalledProgram); });
    struct Sample {
        SteadyClock::time_point at;
        std::uint64_t tick;
    };
    std::vector<Sample> samples;
    const auto started = SteadyClock::now();
    SteadyClock::time_point stopped{};
    while (SteadyClock::now() - started < std::chrono::seconds(4)) {
        if (reading.load() && SteadyClock::now() - started > std::chrono::seconds(1)) {
            reading = false;
            drain.join();
            stopped = SteadyClock::now();
        }
        const MusicQueue* player = stalledPlayer.load();
        if (player) samples.push_back({SteadyClock::now(), player->now()});
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    stalledEndWanted = true;
    program.join();
    stalledPlayer = nullptr;
    const auto ended = SteadyClock::now();
    const std::string after = clock->describe();

    const auto ms = [](SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const double tickMs = 1e3 * MusicQueue::TicksDivisor / MusicQueue::PitClock;
    double longest = 0;
    std::size_t resumedAt = 0;
    for (std::size_t i = 1, since = 0; i < samples.size(); ++i) {
        if (samples[i].tick == samples[since].tick) continue;
        const double still = ms(samples[i].at - samples[since].at);
        if (samples[since].at >= stopped && still > longest) longest = still, resumedAt = i;
        since = i;
    }
    std::printf("  now:              %s\n", after.c_str());
    std::printf("  player stood still %8.1f ms after the reader stopped\n", longest);
    if (resumedAt > 0 && resumedAt + 1 < samples.size()) {
        const Sample& first = samples[resumedAt];
        const Sample& last = samples.back();
        const double pace = ms(last.at - first.at) / double(last.tick - first.tick);
        std::printf("  then, on the timer %8.4f ms a tick over %.0f ticks (ideal %.4f)\n", pace,
                    double(last.tick - first.tick), tickMs);
    }
    std::printf("  ending: stop()     %8.1f ms with the device stuck\n", ms(ended - display.givenBack));
    close(reader);
    std::remove(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    bool realTime = false, stalledOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--real-time") == 0) {
            realTime = true;
        } else if (std::strcmp(argv[i], "--stalled") == 0) {
            stalledOnly = true;
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            framesWanted = std::atoi(argv[++i]);
            if (framesWanted < 2) {
                std::fprintf(stderr, "audio_bench: --frames takes a number of at least 2\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: audio_bench [--frames N] [--real-time] [--stalled]\n");
            return 2;
        }
    }
    if (!stalledOnly) {
        aliasLevels();
        synthesisCost();
        if (realTime) {
            frameSpacing(Platform::openShowClock());
        } else {
            frameSpacing(Platform::openTimerClock("timer (silent, its own thread)"));
            frameSpacing(Platform::openTimerClock("timer (silent, driven by the waits)", Platform::TimerDriven::ByTheWaits));
        }
    }
    stalledDevice();
    // The device never let go: the file driver's stream must not hold the exit.
    if (Platform::soundDeviceStuck()) {
        std::fflush(stdout);
        std::_Exit(0);
    }
    return 0;
}
