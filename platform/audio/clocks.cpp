// The real-time clocks: the SDL audio device (its sample count paces the player and it plays the tone),
// and the silent timer thread that stands in when no device opens.
#include "platform/clock.h"

#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/audio/square_synth.h"
#include "platform/music_queue.h"


namespace {

// Threads started while this lives block the signals that end, stop or resize the program, so that their
// handlers run on the main thread, never in the middle of an audio callback or a tick.
class AsyncSignalsBlocked {
public:
    AsyncSignalsBlocked() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE}) {
            sigaddset(&blocked, signal);
        }
        pthread_sigmask(SIG_BLOCK, &blocked, &saved_);
    }
    ~AsyncSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    AsyncSignalsBlocked(const AsyncSignalsBlocked&) = delete;
    AsyncSignalsBlocked& operator=(const AsyncSignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

}  // namespace

namespace Platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- Timer clock ----

// Time from the timer's start to tick k, exact to the nanosecond: k x 2048 / 1193180 s, computed in
// integers so that no rounding error accumulates however long the show runs.
SteadyClock::duration tickOffset(std::uint64_t k) {
    constexpr std::uint64_t nsPerPitPeriodCount = std::uint64_t(MusicQueue::TicksDivisor) * 1'000'000'000;
    const std::uint64_t whole = k / MusicQueue::PitClock, part = k % MusicQueue::PitClock;
    const std::uint64_t ns = whole * nsPerPitPeriodCount + part * nsPerPitPeriodCount / MusicQueue::PitClock;
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::nanoseconds(ns));
}

// Waking this late means the process was held (stopped without pause(), a debugger): carry on from now
// rather than catching up with a burst of ticks.
constexpr auto StallLimit = 250ms;

class TimerClock final : public Clock {
public:
    explicit TimerClock(std::string description) : description_(std::move(description)) {}
    ~TimerClock() override { stop(); }

    void start() override {
        std::lock_guard guard(control_);
        if (started_ || stopped_) return;
        started_ = true;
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

private:
    // Under control_. The schedule is laid so that the tick after the last one given comes one tick from
    // now: a pause leaves no debt behind.
    void launch() {
        quit_ = false;
        base_ = SteadyClock::now() - tickOffset(ticks_);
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
            const SteadyClock::time_point deadline = base_ + tickOffset(ticks_ + 1);
            std::this_thread::sleep_until(deadline);
            if (quit_.load()) break;
            const SteadyClock::duration late = SteadyClock::now() - deadline;
            if (late > StallLimit) base_ += late;
            MusicQueue::advanceTicks(1);
            ++ticks_;
        }
    }

    const std::string description_;
    std::mutex control_;  // start/stop/pause/resume may come from different threads
    bool started_ = false, stopped_ = false;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    // The timer thread's own while it runs; read by launch() only after a join.
    SteadyClock::time_point base_;
    std::uint64_t ticks_ = 0;
};

// ---- Audio clock ----

constexpr int WantedRate = 48000;
// Short enough that a three-note step never runs the queue dry between two callbacks (about 1500 samples
// would), long enough not to burden a loaded machine.
constexpr int WantedSamples = 512;
// How long stop() and pause() wait for the callback to finish fading out before closing anyway.
constexpr auto FadeWaitLimit = 250ms;

// ALSA reports a missing sound card on stderr, which is the user's terminal: keep that quiet while the
// device is probed; the reason goes into describe() instead.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

class AudioClock final : public Clock {
public:
    // The device, paused until start(); nullptr with `why` filled when none opens.
    static std::unique_ptr<AudioClock> open(std::string& why) {
        // SDL would otherwise take SIGINT and SIGTERM for its event queue, which nobody reads here.
        SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_DEFAULT);
        std::unique_ptr<AudioClock> clock(new AudioClock);
        QuietStderr quiet;
        AsyncSignalsBlocked blocked;  // SDL starts its audio threads while opening
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = SDL_GetError();
            return nullptr;
        }
        SDL_AudioSpec want{};
        want.freq = WantedRate;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = WantedSamples;
        want.callback = &AudioClock::callback;
        want.userdata = clock.get();
        SDL_AudioSpec have{};
        // Rate, buffer and channels as the device has them (the tick accumulator follows the rate); SDL
        // converts the sample format if it must.
        const int allowed =
            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, allowed);
        if (device == 0) {
            why = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return nullptr;
        }
        clock->device_ = device;
        clock->rate_ = have.freq;
        clock->samples_ = have.samples;
        clock->channels_ = std::max<int>(1, have.channels);
        clock->tickLength_ = std::uint64_t(MusicQueue::TicksDivisor) * std::uint64_t(have.freq);
        clock->synth_ = std::make_unique<Audio::SquareSynth>(have.freq);
        return clock;
    }

    ~AudioClock() override { stop(); }

    void start() override {
        std::lock_guard guard(control_);
        if (state_ != State::Opened) return;
        state_ = State::Running;
        SDL_PauseAudioDevice(device_, 0);
    }
    void stop() override {
        std::lock_guard guard(control_);
        if (state_ == State::Stopped || device_ == 0) return;
        if (state_ == State::Running) fadeOut();
        state_ = State::Stopped;
        SDL_CloseAudioDevice(device_);  // joins the audio thread: no callback runs after this
        device_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void pause() override {
        std::lock_guard guard(control_);
        if (state_ != State::Running) return;
        fadeOut();
        SDL_PauseAudioDevice(device_, 1);
        state_ = State::Paused;
    }
    void resume() override {
        std::lock_guard guard(control_);
        if (state_ != State::Paused) return;
        mute_ = false;  // the synthesizer fades the tone back in
        SDL_PauseAudioDevice(device_, 0);
        state_ = State::Running;
    }
    std::string describe() const override {
        return "audio device (" + std::to_string(rate_) + " Hz, " + std::to_string(samples_) + " samples)";
    }

private:
    enum class State { Opened, Running, Paused, Stopped };

    AudioClock() = default;

    // Under control_, device running: the callback renders silence from now on; wait until it has faded.
    void fadeOut() {
        silent_ = false;
        mute_ = true;
        const auto until = SteadyClock::now() + FadeWaitLimit;
        while (!silent_.load() && SteadyClock::now() < until) std::this_thread::sleep_for(1ms);
    }

    static void SDLCALL callback(void* self, Uint8* stream, int length) {
        static_cast<AudioClock*>(self)->fill(reinterpret_cast<float*>(stream),
                                             std::size_t(length) / sizeof(float));
    }

    // The audio thread. Each sample is one step of the player's clock: 1193180 per sample against 2048 x
    // rate per tick, in integers, so the ticks keep the device's pace exactly. It never waits on the main
    // thread: the player wakes it through Backend::wake, which does not block.
    void fill(float* out, std::size_t count) {
        const bool mute = mute_.load();
        const std::size_t frames = count / std::size_t(channels_);
        for (std::size_t f = 0; f < frames; ++f) {
            accumulator_ += MusicQueue::PitClock;
            if (accumulator_ >= tickLength_) {
                accumulator_ -= tickLength_;
                MusicQueue::advanceTicks(1);
            }
            synth_->setDivisor(mute ? 0 : MusicQueue::currentDivisor());
            const float v = synth_->next();
            for (int c = 0; c < channels_; ++c) *out++ = v;
        }
        std::fill(out, out + (count - frames * std::size_t(channels_)), 0.0f);
        silent_ = mute && synth_->silent();
    }

    std::mutex control_;
    State state_ = State::Opened;
    SDL_AudioDeviceID device_ = 0;
    int rate_ = 0, samples_ = 0, channels_ = 1;
    std::atomic<bool> mute_{false};
    std::atomic<bool> silent_{false};
    // The audio thread's own.
    std::uint64_t tickLength_ = 0;
    std::uint64_t accumulator_ = 0;
    std::unique_ptr<Audio::SquareSynth> synth_;
};

}  // namespace

std::unique_ptr<Clock> openRealTimeClock() {
    std::string why;
    if (std::unique_ptr<AudioClock> audio = AudioClock::open(why)) return audio;
    return std::make_unique<TimerClock>("timer (silent; no audio device: " + why + ")");
}

std::unique_ptr<Clock> openTimerClock() { return std::make_unique<TimerClock>("timer (silent)"); }

}  // namespace Platform
