// The audio device's clock: SDL's callback renders the tone, and its sample count paces the player. A device
// that stops asking for samples is taken as lost, and the silent timer goes on from the tick it reached.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clocks/async_signals.h"
#include "platform/clocks/real_time_clocks.h"
#include "platform/clocks/sample_clock.h"
#include "platform/music_queue.h"
#include "platform/quiet_stderr.h"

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
// A running device that has asked for nothing this long has stalled: a sound server suspended, a sink gone
// away, a pipe that nobody reads. Some twenty buffers' time: no healthy device is ever that late.
constexpr auto StallLimit = 250ms;
constexpr auto WatchInterval = 20ms;
// How long stop() lets SDL close the device. Closing joins SDL's audio thread, which a stalled device may
// hold for ever; past this the closing goes on by itself and the program ends without it.
constexpr auto CloseWaitLimit = 200ms;

// Closings that outlived their wait: still in SDL, and done since (the audio subsystem's reference that each
// holds is dropped by the next open, on the main thread, where SDL's set-up calls belong).
std::atomic<int> closingsStuck{0};
std::atomic<int> closingsDoneLate{0};

std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
}

// SDL's own log would write to standard error, which is the user's terminal, in the middle of a show.
void SDLCALL discardLog(void*, int, SDL_LogPriority, const char*) {}

class AudioClock final : public Clock {
public:
    // The device, paused until start(); nullptr with `why` filled when none opens.
    static std::unique_ptr<AudioClock> open(std::string& why) {
        // SDL would otherwise take SIGINT and SIGTERM for its event queue, which nobody reads here.
        SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_DEFAULT);
        SDL_LogSetOutputFunction(discardLog, nullptr);
        for (; closingsDoneLate.load() > 0; --closingsDoneLate) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        std::unique_ptr<AudioClock> clock(new AudioClock);
        // ALSA reports a missing sound card on standard error: the reason goes into describe() instead.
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
        lastCallback_ = steadyNs();
        SDL_PauseAudioDevice(device_, 0);
        AsyncSignalsBlocked blocked;
        watchdog_ = std::thread([this] { watch(); });
    }
    void stop() override {
        std::unique_lock lock(control_);
        if (state_ == State::Stopped || device_ == 0) return;
        quitWatch_ = true;
        watchWake_.notify_all();
        lock.unlock();
        if (watchdog_.joinable()) watchdog_.join();
        lock.lock();
        if (state_ == State::Stopped) return;
        if (state_ == State::Lost) fallback_->stop();
        if (state_ == State::Running) fadeOut();
        state_ = State::Stopped;
        close();
    }
    void pause() override {
        std::lock_guard guard(control_);
        if (state_ == State::Lost) return fallback_->pause();
        if (state_ != State::Running) return;
        fadeOut();
        SDL_PauseAudioDevice(device_, 1);
        state_ = State::Paused;
    }
    void resume() override {
        std::lock_guard guard(control_);
        if (state_ == State::Lost) return fallback_->resume();
        if (state_ != State::Paused) return;
        mute_ = false;  // the synthesizer fades the tone back in
        lastCallback_ = steadyNs();
        SDL_PauseAudioDevice(device_, 0);
        state_ = State::Running;
    }
    std::string describe() const override {
        std::lock_guard guard(control_);
        if (fallback_) return fallback_->describe();
        return "audio device (" + std::to_string(rate_) + " Hz, " + std::to_string(samples_) + " samples)";
    }

private:
    // Lost: the device stopped asking for samples while running, and the timer drives the player instead.
    enum class State { Opened, Running, Paused, Lost, Stopped };

    AudioClock() = default;

    // Under control_, device running: the callback renders silence from now on; wait until it has faded.
    void fadeOut() {
        silent_ = false;
        mute_ = true;
        const auto until = SteadyClock::now() + FadeWaitLimit;
        while (!silent_.load() && SteadyClock::now() < until) std::this_thread::sleep_for(1ms);
    }

    // The watchdog's thread, while the clock has not stopped: a running device must call back in time.
    void watch() {
        std::unique_lock lock(control_);
        while (!quitWatch_) {
            watchWake_.wait_for(lock, WatchInterval, [this] { return quitWatch_; });
            if (quitWatch_ || state_ != State::Running) continue;
            if (steadyNs() - lastCallback_.load() > std::chrono::nanoseconds(StallLimit).count()) {
                handOver();
                return;
            }
        }
    }

    // Under control_, from the watchdog: the device has stalled. Pausing it waits only for a callback that
    // is under way (SDL's thread is stuck outside it, handing the last buffer to the device), and no callback
    // comes after it, so the sample clock is ours now: the ticks it counted and had not yet told the player
    // are told, and the timer goes on from exactly there, its first tick one tick from now.
    void handOver() {
        SDL_PauseAudioDevice(device_, 1);
        sampleClock_->catchUp();
        fallback_ = openTimerClock("timer (silent; the audio device stopped taking sound at tick " +
                                   std::to_string(MusicQueue::now()) + ")");
        fallback_->start();
        state_ = State::Lost;
    }

    // Under control_: the device closed, waiting a moment at most. SDL's thread may be stuck in the device for
    // ever; once paused it calls nothing of ours, so the closing may outlive this clock.
    void close() {
        SDL_PauseAudioDevice(device_, 1);
        struct Closing {
            std::mutex mutex;
            std::condition_variable done;
            bool closed = false;
            bool givenUp = false;  // the clock went on without it
        };
        const auto closing = std::make_shared<Closing>();
        AsyncSignalsBlocked blocked;
        std::thread closer([device = device_, closing] {
            SDL_CloseAudioDevice(device);
            std::lock_guard guard(closing->mutex);
            closing->closed = true;
            if (closing->givenUp) {
                ++closingsDoneLate;
                --closingsStuck;
            }
            closing->done.notify_all();
        });
        std::unique_lock lock(closing->mutex);
        const bool closed = closing->done.wait_for(lock, CloseWaitLimit, [&] { return closing->closed; });
        if (!closed) {
            closing->givenUp = true;
            ++closingsStuck;
        }
        lock.unlock();
        if (closed) {
            closer.join();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        } else {
            closer.detach();  // SDL still holds the device; the audio subsystem stays up for it
        }
        device_ = 0;
    }

    static void SDLCALL callback(void* self, Uint8* stream, int length) {
        static_cast<AudioClock*>(self)->fill(reinterpret_cast<float*>(stream), std::size_t(length) / sizeof(float));
    }

    // The audio thread. The sample clock advances the player exactly at the device's pace, taking the player's
    // lock once per change rather than once per sample. It never waits on the main thread: the player wakes
    // that through Display::wake, which does not block.
    void fill(float* out, std::size_t count) {
        lastCallback_ = steadyNs();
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

    mutable std::mutex control_;
    State state_ = State::Opened;
    SDL_AudioDeviceID device_ = 0;
    int rate_ = 0, samples_ = 0, channels_ = 1;
    std::atomic<bool> mute_{false};
    std::atomic<bool> silent_{false};
    std::atomic<std::int64_t> lastCallback_{0};  // steady time of the latest callback, in ns
    // The watchdog, and the timer that stands in for a lost device; under control_.
    std::thread watchdog_;
    std::condition_variable watchWake_;
    bool quitWatch_ = false;
    std::unique_ptr<Clock> fallback_;
    // The audio thread's own while the device runs.
    std::unique_ptr<SampleClock> sampleClock_;
    std::vector<float> mono_;
};

}  // namespace

std::unique_ptr<Clock> openAudioClock(std::string& whyNot) { return AudioClock::open(whyNot); }

bool soundDeviceStuck() { return closingsStuck.load() > 0; }

std::unique_ptr<Clock> openRealTimeClock() {
    std::string why;
    if (std::unique_ptr<Clock> audio = openAudioClock(why)) return audio;
    return openTimerClock("timer (silent; no audio device: " + why + ")");
}

}  // namespace Platform
