// The audio device's clock: SDL's callback renders the tone, and its sample count paces the player. A device
// that stops asking for samples is taken as lost, and the silent timer goes on from the tick it reached. The
// show's clock starts the other way round: on the timer while the device opens, then on the device from the
// tick the timer reached.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/clocks/async_signals.h"
#include "platform/clocks/device_timing.h"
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
// How long stop() waits for a device that is still opening; past this the opening goes on by itself, and
// closes what it opens.
constexpr auto OpenWaitLimit = 200ms;
// The timer's ticks that the device tells the player of at once when it takes over: those that pass before
// its first sample is heard, about two buffers' worth. Beyond some 40 ms a step's two play events would come
// together; a device that starts later than that shifts the ticks instead.
constexpr std::uint64_t MaxTakeOverTicks = 24;
constexpr double TickNs = 1e9 * double(Pc::TicksDivisor) / double(Pc::PitClock);

// Closings and openings that outlived their wait: still in SDL, and done since (the audio subsystem's
// reference that each holds is dropped by the next open, never beside another thread's SDL set-up).
std::atomic<int> closingsStuck{0};
std::atomic<int> closingsDoneLate{0};

std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
}

// SDL's own log would write to standard error, which is the user's terminal, in the middle of a show.
void SDLCALL discardLog(void*, int, SDL_LogPriority, const char*) {}

// SDL's settings for the device, made on the thread that creates the clock: SDL's hints must not be set while
// another thread reads them.
void prepareSdl() {
    // SDL would otherwise take SIGINT and SIGTERM for its event queue, which nobody reads here.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_DEFAULT);
    SDL_LogSetOutputFunction(discardLog, nullptr);
}

// A device opened, paused, or why none was (SDL's words).
struct OpenedDevice {
    SDL_AudioDeviceID id = 0;
    SDL_AudioSpec have{};
    std::string why;
};

// The audio subsystem and the device, paused: SDL calls `callback` only once it is unpaused. SDL starts its
// audio threads here, so the caller blocks the asynchronous signals.
OpenedDevice openDevice(SDL_AudioCallback callback, void* userdata) {
    for (; closingsDoneLate.load() > 0; --closingsDoneLate) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    OpenedDevice opened;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        opened.why = SDL_GetError();
        return opened;
    }
    SDL_AudioSpec want{};
    want.freq = WantedRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = WantedSamples;
    want.callback = callback;
    want.userdata = userdata;
    // Rate, buffer and channels as the device has them (the tick accumulator follows the rate); SDL converts
    // the sample format if it must.
    const int allowed =
        SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
    opened.id = SDL_OpenAudioDevice(nullptr, 0, &want, &opened.have, allowed);
    if (opened.id == 0) {
        opened.why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return opened;
}

// A device opening on a thread of its own, shared between that thread and the clock, which may stop without
// waiting for it.
struct Opening {
    SDL_AudioCallback callback = nullptr;
    void* userdata = nullptr;  // the clock: never called back unless it takes the device
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;  // the clock went on without it: the thread closes what it opens
    OpenedDevice device;
    // ALSA reports a missing sound card on standard error: quiet until the opening ends or is abandoned.
    std::unique_ptr<QuietStderr> quiet;
};

// The opening's thread, one of SDL's, which frees what SDL keeps for each thread (its error text) as it ends;
// `data` is a std::shared_ptr<Opening> of its own.
int SDLCALL openOnThread(void* data) {
    const std::shared_ptr<Opening> opening = *static_cast<std::shared_ptr<Opening>*>(data);
    delete static_cast<std::shared_ptr<Opening>*>(data);
    const OpenedDevice device = openDevice(opening->callback, opening->userdata);
    std::unique_lock lock(opening->mutex);
    opening->quiet.reset();
    if (!opening->abandoned) {
        opening->device = device;
        opening->finished = true;
        opening->done.notify_all();
        return 0;
    }
    lock.unlock();
    // The clock is gone, and the device was never started.
    if (device.id != 0) {
        SDL_CloseAudioDevice(device.id);
        ++closingsDoneLate;
    }
    --closingsStuck;
    return 0;
}

class AudioClock final : public ShowClock {
public:
    // The device, paused until start(); nullptr with `why` filled when none opens.
    static std::unique_ptr<AudioClock> open(std::string& why) {
        prepareSdl();
        std::unique_ptr<AudioClock> clock(new AudioClock);
        OpenedDevice device;
        {
            // ALSA reports a missing sound card on standard error: the reason goes into describe() instead.
            QuietStderr quiet;
            AsyncSignalsBlocked blocked;
            device = openDevice(&AudioClock::callback, clock.get());
        }
        if (device.id == 0) {
            why = device.why;
            return nullptr;
        }
        clock->adopt(device);
        return clock;
    }

    // The device, opened now, else the silent timer in its place (describe() and whyNoSound() say why).
    static std::unique_ptr<AudioClock> openOrTimer() {
        std::string why;
        if (std::unique_ptr<AudioClock> clock = open(why)) return clock;
        std::unique_ptr<AudioClock> clock(new AudioClock);
        clock->state_ = State::OnTimer;
        clock->timer_ = openTimerClock();
        clock->noDevice(why);
        return clock;
    }

    // The timer, with the device opening meanwhile on a thread of its own.
    static std::unique_ptr<AudioClock> openWhileTimerRuns() {
        prepareSdl();
        std::unique_ptr<AudioClock> clock(new AudioClock);
        clock->state_ = State::OnTimer;
        clock->timer_ = openTimerClock();
        clock->timerWhy_ = "the audio device is opening";
        const auto opening = std::make_shared<Opening>();
        opening->callback = &AudioClock::callback;
        opening->userdata = clock.get();
        opening->quiet = std::make_unique<QuietStderr>();
        clock->opening_ = opening;
        AsyncSignalsBlocked blocked;  // for the opening's thread and the threads SDL starts from it
        auto* shared = new std::shared_ptr<Opening>(opening);
        clock->opener_ = SDL_CreateThread(&openOnThread, "kebabia-open", shared);
        if (!clock->opener_) {
            delete shared;
            opening->quiet.reset();
            opening->device.why = SDL_GetError();
            opening->finished = true;
        }
        return clock;
    }

    ~AudioClock() override { stop(); }

    void start(MusicQueue& player) override {
        std::lock_guard guard(control_);
        if (started_ || state_ == State::Stopped) return;
        started_ = true;
        player_ = &player;
        if (sampleClock_) sampleClock_->drive(player);
        if (state_ == State::OnTimer) {
            timer_->start(player);
        } else {
            startDevice();
        }
        AsyncSignalsBlocked blocked;
        watchdog_ = std::thread([this] { watch(); });
    }
    void stop() override {
        std::unique_lock lock(control_);
        if (state_ == State::Stopped) return;
        quitWatch_ = true;
        watchWake_.notify_all();
        lock.unlock();
        if (watchdog_.joinable()) watchdog_.join();
        lock.lock();
        if (state_ == State::Stopped) return;
        if (opening_) endOpening();
        if (state_ == State::OnTimer) timer_->stop();
        if (state_ == State::Running) fadeOut();
        state_ = State::Stopped;
        if (device_ != 0) close();
    }
    void pause() override {
        std::lock_guard guard(control_);
        if (state_ == State::OnTimer) {
            timer_->pause();
            timerPaused_ = true;
            return;
        }
        if (state_ != State::Running) return;
        fadeOut();
        SDL_PauseAudioDevice(device_, 1);
        state_ = State::Paused;
    }
    void resume() override {
        std::lock_guard guard(control_);
        if (state_ == State::OnTimer) {
            timer_->resume();
            timerPaused_ = false;
            return;
        }
        if (state_ != State::Paused) return;
        mute_ = false;        // the synthesizer fades the tone back in
        timingReset_ = true;  // the samples stood still while the time went on
        lastCallback_ = steadyNs();
        SDL_PauseAudioDevice(device_, 0);
        state_ = State::Running;
    }
    std::string describe() const override {
        std::lock_guard guard(control_);
        if (timer_) return "timer (silent; " + timerWhy_ + ")";
        return "audio device (" + std::to_string(rate_) + " Hz, " + std::to_string(samples_) + " samples)";
    }
    std::optional<SteadyClock::time_point> heardAt(std::uint64_t tick) const override {
        std::lock_guard guard(control_);
        if (state_ == State::OnTimer) return timer_->heardAt(tick);
        if (state_ != State::Running) return std::nullopt;
        DeviceTiming::Line line;
        SampleClock::Placement placement;
        {
            std::lock_guard timing(timingLock_);
            line = line_;
            placement = placement_;
        }
        if (!line.valid) return std::nullopt;
        const double ns = line.heardNs(placement.sampleOf(tick) + double(synthLatency_));
        return SteadyClock::time_point(
            std::chrono::duration_cast<SteadyClock::duration>(std::chrono::nanoseconds(std::int64_t(ns))));
    }
    std::string whyNoSound() const override {
        std::lock_guard guard(control_);
        return noSound_;
    }

private:
    // OnTimer: the timer drives the player, while the device opens, when none opened, or after it stalled.
    enum class State { Opened, Running, Paused, OnTimer, Stopped };

    AudioClock() = default;

    // Under control_ (or before the clock is shared): no device opened, for `why` (SDL's words); the timer
    // drives, and describe() and whyNoSound() say so.
    void noDevice(const std::string& why) {
        timerWhy_ = "no audio device: " + why;
        noSound_ = "no audio device could be opened (" + why + ")";
    }

    // Under control_ (or before the clock is shared): the device is this clock's, paused.
    void adopt(const OpenedDevice& device) {
        device_ = device.id;
        rate_ = device.have.freq;
        samples_ = device.have.samples;
        channels_ = std::max<int>(1, device.have.channels);
        sampleClock_ = std::make_unique<SampleClock>(rate_);
        if (player_) sampleClock_->drive(*player_);
        synthLatency_ = sampleClock_->latency();
        timing_ = std::make_unique<DeviceTiming>(rate_, samples_);
    }

    // Under control_: the device drives the player from now on.
    void startDevice() {
        state_ = State::Running;
        lastCallback_ = steadyNs();
        SDL_PauseAudioDevice(device_, 0);
    }

    // Under control_, from the watchdog while the timer runs: once the device has opened, it takes over. The
    // timer stops at its tick, and the device's first callback goes on from there in time with it.
    void takeOverWhenOpened() {
        std::unique_lock lock(opening_->mutex);
        if (!opening_->finished) return;
        const OpenedDevice device = opening_->device;
        lock.unlock();
        SDL_WaitThread(opener_, nullptr);
        opener_ = nullptr;
        opening_.reset();
        if (device.id == 0) return noDevice(device.why);
        adopt(device);
        timer_->pause();
        const std::optional<SteadyClock::time_point> due = timer_->heardAt(player_->now());
        takeOverDueNs_ =
            due ? std::chrono::duration_cast<std::chrono::nanoseconds>(due->time_since_epoch()).count() : steadyNs();
        takeOverPending_ = true;  // read by the first callback, which SDL makes after the unpause below
        timer_.reset();
        startDevice();
    }

    // Under control_, from stop(): the opening is over, or is left to end by itself after a moment. A device
    // that opens now is closed unused.
    void endOpening() {
        std::unique_lock lock(opening_->mutex);
        if (opening_->done.wait_for(lock, OpenWaitLimit, [this] { return opening_->finished; })) {
            const OpenedDevice device = opening_->device;
            lock.unlock();
            SDL_WaitThread(opener_, nullptr);
            opener_ = nullptr;
            if (device.id != 0) {
                adopt(device);
            } else {
                noDevice(device.why);
            }
        } else {
            opening_->abandoned = true;
            opening_->quiet.reset();  // standard error back for what the program says after the show
            ++closingsStuck;
            lock.unlock();
            SDL_DetachThread(opener_);
            opener_ = nullptr;
            timerWhy_ = "the audio device was still opening when the show ended";
            noSound_ = timerWhy_;
        }
        opening_.reset();
    }

    // Under control_, device running: the callback renders silence from now on; wait until it has faded.
    void fadeOut() {
        silent_ = false;
        mute_ = true;
        const auto until = SteadyClock::now() + FadeWaitLimit;
        while (!silent_.load() && SteadyClock::now() < until) std::this_thread::sleep_for(1ms);
    }

    // The watchdog's thread, while the clock has not stopped: a device still opening takes over once open
    // (unless the timer is paused), and a running device must call back in time.
    void watch() {
        std::unique_lock lock(control_);
        while (!quitWatch_) {
            watchWake_.wait_for(lock, WatchInterval, [this] { return quitWatch_; });
            if (quitWatch_) break;
            if (opening_) {
                if (!timerPaused_) takeOverWhenOpened();
            } else if (state_ == State::OnTimer) {
                return;  // for good: no device opened, or the one there was stalled
            } else if (state_ == State::Running &&
                       steadyNs() - lastCallback_.load() > std::chrono::nanoseconds(StallLimit).count()) {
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
        const std::uint64_t tick = player_->now();
        timerWhy_ = "the audio device stopped taking sound at tick " + std::to_string(tick);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", double(tick) * Pc::TicksDivisor / Pc::PitClock);
        noSound_ = "the audio device stopped taking sound " + std::string(seconds) +
                   " s into the music; the show went on in silence";
        timer_ = openTimerClock();
        timer_->start(*player_);
        state_ = State::OnTimer;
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
        const std::int64_t now = steadyNs();
        lastCallback_ = now;
        if (takeOverPending_.exchange(false)) takeOverFromTimer(now);
        if (timingReset_.exchange(false)) timing_->reset();
        timing_->callback(samplesRendered_, now);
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
        samplesRendered_ += frames;
        {
            std::lock_guard timing(timingLock_);
            line_ = timing_->line();
            placement_ = sampleClock_->placement();
        }
        silent_ = mute && sampleClock_->silent();
    }

    // The first callback after the timer stopped at its tick (due at takeOverDueNs_): this buffer's first
    // sample is heard once the buffer the device holds has played, and the synthesizer's latency after that.
    // The ticks the timer would have given by then are told at once, and the first of the device's own
    // comes when the timer's next would have.
    void takeOverFromTimer(std::int64_t now) {
        const double firstHeardNs = double(now) + double(samples_ + synthLatency_) * 1e9 / double(rate_);
        const double ticks = (firstHeardNs - double(takeOverDueNs_)) / TickNs;
        if (ticks <= 0) return;
        const double whole = std::floor(ticks);
        if (whole >= double(MaxTakeOverTicks)) return sampleClock_->takeOver(MaxTakeOverTicks, 0.0);
        sampleClock_->takeOver(std::uint64_t(whole), ticks - whole);
    }

    mutable std::mutex control_;
    State state_ = State::Opened;
    bool started_ = false;
    MusicQueue* player_ = nullptr;  // set by start()
    bool timerPaused_ = false;
    std::string timerWhy_;  // why the timer drives, for describe()
    std::string noSound_;   // for whyNoSound()
    SDL_AudioDeviceID device_ = 0;
    int rate_ = 0, samples_ = 0, channels_ = 1, synthLatency_ = 0;
    std::atomic<bool> mute_{false};
    std::atomic<bool> silent_{false};
    std::atomic<std::int64_t> lastCallback_{0};  // steady time of the latest callback, in ns
    // The watchdog, the timer that drives while the device opens or after it stalled, and the opening;
    // under control_.
    std::thread watchdog_;
    std::condition_variable watchWake_;
    bool quitWatch_ = false;
    std::unique_ptr<Clock> timer_;
    std::shared_ptr<Opening> opening_;
    SDL_Thread* opener_ = nullptr;
    // Handed to the audio thread before the device starts: take over from the timer's tick due then (ns).
    std::atomic<bool> takeOverPending_{false};
    std::int64_t takeOverDueNs_ = 0;
    std::atomic<bool> timingReset_{false};
    // The audio thread's own while the device runs.
    std::unique_ptr<SampleClock> sampleClock_;
    std::unique_ptr<DeviceTiming> timing_;
    std::uint64_t samplesRendered_ = 0;
    std::vector<float> mono_;
    // The device's timing as the audio thread last saw it, for heardAt().
    mutable std::mutex timingLock_;
    DeviceTiming::Line line_;
    SampleClock::Placement placement_;
};

}  // namespace

std::unique_ptr<ShowClock> openAudioClock(std::string& whyNot) { return AudioClock::open(whyNot); }

std::unique_ptr<ShowClock> openShowClock() { return AudioClock::openWhileTimerRuns(); }

bool soundDeviceStuck() { return closingsStuck.load() > 0; }

std::unique_ptr<ShowClock> openRealTimeClock() { return AudioClock::openOrTimer(); }

}  // namespace Platform
