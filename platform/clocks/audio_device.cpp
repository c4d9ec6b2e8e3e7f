// SDL's audio device: opening it (now, or on a thread of its own), its callback, the fades, pause and resume,
// the close that gives up after a moment, and the callbacks' timing for heardAt().
#include "platform/clocks/audio_device.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clocks/async_signals.h"
#include "platform/clocks/device_timing.h"
#include "platform/clocks/sample_clock.h"
#include "platform/pc/pit.h"
#include "platform/quiet_stderr.h"

namespace Platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int WantedRate = 48000;
// A callback renders its whole buffer at once, ahead of what is heard, and the play event it raises is served
// by the main thread only after it: a buffer longer than the note a step ends with would run the queue dry
// inside one callback, and the next step would start a buffer late. The demo's steps end with a note of 10
// ticks (824 samples at 48 kHz). The largest buffer within that, and whole milliseconds at 48 kHz: 16 ms.
// Longer buffers mean fewer wake-ups for SDL's audio thread (62 a second here); the sound is heard one to two
// buffers after it is rendered.
constexpr int WantedSamples = 768;
constexpr std::uint64_t ShortestStepEndTicks = 10;
// The longest buffer that keeps every step's queue filled at `rate`.
constexpr int longestBuffer(int rate) {
    return int(ShortestStepEndTicks * Pc::TicksDivisor * std::uint64_t(rate) / Pc::PitClock);
}
static_assert(WantedSamples <= longestBuffer(WantedRate));
// The largest power of two up to `samples`: what a device that rounds its buffer up (SDL's dummy driver)
// keeps as it is.
constexpr int powerOfTwoUpTo(int samples) {
    int p = 1;
    while (p * 2 <= samples) p *= 2;
    return p;
}

// How long stop() and pause() wait for the callback to finish fading out before closing anyway.
constexpr auto FadeWaitLimit = 250ms;
// How long stop() lets SDL close the device. Closing joins SDL's audio thread, which a stalled device may
// hold for ever; past this the closing goes on by itself and the program ends without it.
constexpr auto CloseWaitLimit = 200ms;

// Closings and openings that outlived their wait: still in SDL, and done since (the audio subsystem's
// reference that each holds is dropped by the next open, never beside another thread's SDL set-up). Counted
// for the whole process, as SDL's audio subsystem is one for the whole process.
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
    // SDL's dummy driver rounds a buffer up to a power of two and, in SDL 2.26, overruns the one it sized for
    // what was asked: its thread writes silence from the opening on, paused or not, so that closing it to open
    // again corrupted the heap now and then. It is asked for a power of two at once.
    const char* const driver = SDL_GetCurrentAudioDriver();
    const bool roundsUp = driver && std::string_view(driver) == "dummy";
    want.samples = Uint16(roundsUp ? powerOfTwoUpTo(WantedSamples) : WantedSamples);
    want.callback = callback;
    want.userdata = userdata;
    // Rate, buffer and channels as the device has them (the tick accumulator follows the rate); SDL converts
    // the sample format if it must.
    const int allowed =
        SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
    opened.id = SDL_OpenAudioDevice(nullptr, 0, &want, &opened.have, allowed);
    // A device whose buffer came out too long for its rate (one that rounds it up, as the dummy driver does),
    // or that runs slower than asked, is opened again, before it ever calls back, with the largest power of two
    // that fits.
    if (opened.id != 0 && opened.have.samples > longestBuffer(opened.have.freq)) {
        SDL_CloseAudioDevice(opened.id);
        want.freq = opened.have.freq;
        want.samples = Uint16(powerOfTwoUpTo(longestBuffer(opened.have.freq)));
        opened.id = SDL_OpenAudioDevice(nullptr, 0, &want, &opened.have, allowed);
    }
    if (opened.id == 0) {
        opened.why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return opened;
}

class AudioDevice final : public DeviceClock {
public:
    // Not open yet: its address is the callback's from the opening on, and it is called back only once it has
    // adopted the device and started.
    AudioDevice() = default;
    ~AudioDevice() override { stop(); }
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    static void SDLCALL callback(void* self, Uint8* stream, int length) {
        static_cast<AudioDevice*>(self)->fill(reinterpret_cast<float*>(stream), std::size_t(length) / sizeof(float));
    }

    // Before the device is shared: it is this one's, paused.
    void adopt(const OpenedDevice& device) {
        device_ = device.id;
        rate_ = device.have.freq;
        samples_ = device.have.samples;
        channels_ = std::max<int>(1, device.have.channels);
        sampleClock_ = std::make_unique<SampleClock>(rate_);
        synthLatency_ = sampleClock_->latency();
        timing_ = std::make_unique<DeviceTiming>(rate_, samples_);
    }

    // The device drives the player from now on.
    void start(MusicQueue& player) override {
        std::lock_guard guard(control_);
        if (state_ != State::Opened) return;
        sampleClock_->drive(player);
        state_ = State::Running;
        lastCallback_ = steadyNs();
        SDL_PauseAudioDevice(device_, 0);
    }
    void stop() override {
        std::lock_guard guard(control_);
        if (state_ == State::Stopped) return;
        if (state_ == State::Running) fadeOut();
        state_ = State::Stopped;
        if (device_ != 0) close();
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
        mute_ = false;        // the synthesizer fades the tone back in
        timingReset_ = true;  // the samples stood still while the time went on
        lastCallback_ = steadyNs();
        SDL_PauseAudioDevice(device_, 0);
        state_ = State::Running;
    }
    std::string describe() const override {
        std::lock_guard guard(control_);
        return "audio device (" + std::to_string(rate_) + " Hz, " + std::to_string(samples_) + " samples)";
    }
    std::optional<SteadyClock::time_point> heardAt(std::uint64_t tick) const override {
        std::lock_guard guard(control_);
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

    void takeOverAt(SteadyClock::time_point due) override {
        std::lock_guard guard(control_);
        takeOverDueNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
        takeOverPending_ = true;  // read by the first callback, which SDL makes after start()'s unpause
    }
    // Pausing the device waits only for a callback that is under way (SDL's thread is stuck outside it,
    // handing the last buffer to the device), and no callback comes after it, so the sample clock is ours
    // now: the ticks it counted and had not yet told the player are told.
    void letGo() override {
        std::lock_guard guard(control_);
        if (state_ != State::Running) return;
        SDL_PauseAudioDevice(device_, 1);
        sampleClock_->catchUp();
        state_ = State::LetGo;
    }
    std::optional<SteadyClock::time_point> latestCallback() const override {
        std::lock_guard guard(control_);
        if (state_ != State::Running) return std::nullopt;
        return SteadyClock::time_point(
            std::chrono::duration_cast<SteadyClock::duration>(std::chrono::nanoseconds(lastCallback_.load())));
    }

private:
    enum class State { Opened, Running, Paused, LetGo, Stopped };

    // Under control_, device running: the callback renders silence from now on; wait until it has faded.
    void fadeOut() {
        silent_ = false;
        mute_ = true;
        const auto until = SteadyClock::now() + FadeWaitLimit;
        while (!silent_.load() && SteadyClock::now() < until) std::this_thread::sleep_for(1ms);
    }

    // Under control_: the device closed, waiting a moment at most. SDL's thread may be stuck in the device for
    // ever; once paused it calls nothing of ours, so the closing may outlive this device.
    void close() {
        SDL_PauseAudioDevice(device_, 1);
        struct Closing {
            std::mutex mutex;
            std::condition_variable done;
            bool closed = false;
            bool givenUp = false;  // the device went on without it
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

    // The audio thread. The sample clock advances the player exactly at the device's pace, taking the player's
    // lock once per change rather than once per sample. It never waits on the main thread: the player wakes
    // that through Display::wake, which does not block.
    void fill(float* out, std::size_t count) {
        const std::int64_t now = steadyNs();
        lastCallback_ = now;
        if (takeOverPending_.exchange(false)) takeOver(now);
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

    // The first callback after the other clock stopped at its tick (due at takeOverDueNs_): this buffer's
    // first sample is heard once the buffer the device holds has played, and the synthesizer's latency after
    // that.
    void takeOver(std::int64_t now) {
        const double firstHeardNs = double(now) + double(samples_ + synthLatency_) * 1e9 / double(rate_);
        const TakeOver step = takeOverTicks(firstHeardNs - double(takeOverDueNs_));
        sampleClock_->takeOver(step.ticks, step.fraction);
    }

    mutable std::mutex control_;
    State state_ = State::Opened;
    SDL_AudioDeviceID device_ = 0;
    int rate_ = 0, samples_ = 0, channels_ = 1, synthLatency_ = 0;
    std::atomic<bool> mute_{false};
    std::atomic<bool> silent_{false};
    std::atomic<std::int64_t> lastCallback_{0};  // steady time of the latest callback, in ns
    // Handed to the audio thread before the device starts: take over from the tick due then (ns).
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

// What the opening's thread and the opening share: the opening may end without waiting for the thread.
struct OpeningState {
    AudioDevice* userdata = nullptr;  // never called back unless the device is taken and started
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;  // the opening went on without it: the thread closes what it opens
    OpenedDevice device;
    // ALSA reports a missing sound card on standard error: quiet until the opening ends or is abandoned.
    std::unique_ptr<QuietStderr> quiet;
};

// The opening's thread, one of SDL's, which frees what SDL keeps for each thread (its error text) as it ends;
// `data` is a std::shared_ptr<OpeningState> of its own.
int SDLCALL openOnThread(void* data) {
    const std::shared_ptr<OpeningState> opening = *static_cast<std::shared_ptr<OpeningState>*>(data);
    delete static_cast<std::shared_ptr<OpeningState>*>(data);
    const OpenedDevice device = openDevice(&AudioDevice::callback, opening->userdata);
    std::unique_lock lock(opening->mutex);
    opening->quiet.reset();
    if (!opening->abandoned) {
        opening->device = device;
        opening->finished = true;
        opening->done.notify_all();
        return 0;
    }
    lock.unlock();
    // The opening is gone, and the device was never started.
    if (device.id != 0) {
        SDL_CloseAudioDevice(device.id);
        ++closingsDoneLate;
    }
    --closingsStuck;
    return 0;
}

class AudioDeviceOpening final : public DeviceOpening {
public:
    AudioDeviceOpening() {
        prepareSdl();
        state_->userdata = device_.get();
        state_->quiet = std::make_unique<QuietStderr>();
        AsyncSignalsBlocked blocked;  // for the opening's thread and the threads SDL starts from it
        auto* shared = new std::shared_ptr<OpeningState>(state_);
        thread_ = SDL_CreateThread(&openOnThread, "kebabia-open", shared);
        if (!thread_) {
            delete shared;
            state_->quiet.reset();
            state_->device.why = SDL_GetError();
            state_->finished = true;
        }
    }
    // An opening neither taken nor abandoned: what opened is closed unused, or left to the thread.
    ~AudioDeviceOpening() override {
        if (device_ && awaitOrAbandon(0ms)) {
            std::string why;
            take(why);
        }
    }

    bool finished() const override {
        std::lock_guard guard(state_->mutex);
        return state_->finished;
    }
    bool awaitOrAbandon(std::chrono::milliseconds wait) override {
        std::unique_lock lock(state_->mutex);
        if (state_->abandoned) return false;
        if (state_->done.wait_for(lock, wait, [this] { return state_->finished; })) return true;
        state_->abandoned = true;
        state_->quiet.reset();  // standard error back for what the program says after the show
        ++closingsStuck;
        lock.unlock();
        SDL_DetachThread(thread_);
        thread_ = nullptr;
        device_.reset();  // never called back
        return false;
    }
    std::unique_ptr<DeviceClock> take(std::string& why) override {
        std::unique_lock lock(state_->mutex);
        if (!state_->finished || !device_) return nullptr;
        const OpenedDevice device = state_->device;
        lock.unlock();
        SDL_WaitThread(thread_, nullptr);
        thread_ = nullptr;
        if (device.id == 0) {
            why = device.why;
            device_.reset();
            return nullptr;
        }
        device_->adopt(device);
        return std::move(device_);
    }

private:
    std::unique_ptr<AudioDevice> device_ = std::make_unique<AudioDevice>();
    const std::shared_ptr<OpeningState> state_ = std::make_shared<OpeningState>();
    SDL_Thread* thread_ = nullptr;
};

}  // namespace

std::unique_ptr<DeviceClock> openAudioDevice(std::string& why) {
    prepareSdl();
    auto device = std::make_unique<AudioDevice>();
    OpenedDevice opened;
    {
        // ALSA reports a missing sound card on standard error: the reason goes into describe() instead.
        QuietStderr quiet;
        AsyncSignalsBlocked blocked;
        opened = openDevice(&AudioDevice::callback, device.get());
    }
    if (opened.id == 0) {
        why = opened.why;
        return nullptr;
    }
    device->adopt(opened);
    return device;
}

std::unique_ptr<DeviceOpening> openAudioDeviceOnThread() { return std::make_unique<AudioDeviceOpening>(); }

bool audioDeviceStuck() { return closingsStuck.load() > 0; }

}  // namespace Platform
