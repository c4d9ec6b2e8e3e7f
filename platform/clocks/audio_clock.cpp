// The audio device's clock: SDL's callback renders the tone, and its sample count paces the player.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clocks/async_signals.h"
#include "platform/clocks/real_time_clocks.h"
#include "platform/clocks/sample_clock.h"

namespace Platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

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
        clock->sampleClock_ = std::make_unique<SampleClock>(have.freq);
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
        static_cast<AudioClock*>(self)->fill(reinterpret_cast<float*>(stream), std::size_t(length) / sizeof(float));
    }

    // The audio thread. The sample clock advances the player exactly at the device's pace, taking the player's
    // lock once per change rather than once per sample. It never waits on the main thread: the player wakes
    // that through Display::wake, which does not block.
    void fill(float* out, std::size_t count) {
        const bool mute = mute_.load();
        const std::size_t channels = std::size_t(channels_);
        const std::size_t frames = count / channels;
        if (channels == 1) {
            sampleClock_->render(out, frames, mute);
        } else {
            mono_.resize(frames);  // allocates in the first callback only: the device keeps its buffer size
            sampleClock_->render(mono_.data(), frames, mute);
            for (std::size_t f = 0; f < frames; ++f) std::fill_n(out + f * channels, channels, mono_[f]);
        }
        std::fill(out + frames * channels, out + count, 0.0f);
        silent_ = mute && sampleClock_->silent();
    }

    std::mutex control_;
    State state_ = State::Opened;
    SDL_AudioDeviceID device_ = 0;
    int rate_ = 0, samples_ = 0, channels_ = 1;
    std::atomic<bool> mute_{false};
    std::atomic<bool> silent_{false};
    // The audio thread's own.
    std::unique_ptr<SampleClock> sampleClock_;
    std::vector<float> mono_;
};

}  // namespace

std::unique_ptr<Clock> openAudioClock(std::string& whyNot) { return AudioClock::open(whyNot); }

std::unique_ptr<Clock> openRealTimeClock() {
    std::string why;
    if (std::unique_ptr<Clock> audio = openAudioClock(why)) return audio;
    return openTimerClock("timer (silent; no audio device: " + why + ")");
}

}  // namespace Platform
