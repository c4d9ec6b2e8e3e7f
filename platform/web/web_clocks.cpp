// The page's audio clock and its timer clock.
#include "platform/web/web_clocks.h"

#include <emscripten.h>

#include <vector>

#include "platform/clocks/sample_clock.h"
#include "platform/music_queue.h"

// clang-format off
EM_JS(void, kebabia_page_audio_done, (), {
    if (Module.kebabiaAudioDone) Module.kebabiaAudioDone();
});
// The page keeps the running clock's address and hands it back to the exports below.
EM_JS(void, kebabia_page_audio_clock, (void* clock), { Module.kebabiaAudioClock = clock; });
EM_JS(void, kebabia_page_timer, (void* clock), {
    if (Module.kebabiaTimer) clearInterval(Module.kebabiaTimer);
    Module.kebabiaTimer = clock ? setInterval(() => Module._kebabia_timer_tick(clock), 4) : 0;
});
// clang-format on

namespace Platform {

// The page's exports below reach the clocks by the addresses the page was given, so both are named here.
class WebAudioClock final : public Clock {
public:
    WebAudioClock(int sampleRate, int bufferSamples)
        : sampleClock_(sampleRate), buffer_(std::size_t(bufferSamples)), bufferSamples_(bufferSamples) {
        kebabia_page_audio_clock(this);
    }
    ~WebAudioClock() override { kebabia_page_audio_clock(nullptr); }

    void start(MusicQueue& player) override {
        if (state_ != State::Opened) return;
        sampleClock_.drive(player);
        state_ = State::Running;
    }
    // The audio callback fades the tone out and then tells the page it may close its graph.
    void stop() override {
        if (state_ == State::Running) state_ = State::Fading;
        else if (state_ == State::Opened) finish();
    }
    std::string describe() const override {
        return "web audio (" + std::to_string(sampleClock_.sampleRate()) + " Hz, " + std::to_string(bufferSamples_) +
               " samples)";
    }

    // The next `count` samples, or nullptr for silence: before the start and after the fade.
    const float* render(std::size_t count) {
        if (state_ == State::Opened || state_ == State::Done) return nullptr;
        if (buffer_.size() < count) buffer_.resize(count);  // the graph keeps its buffer size: once at most
        const bool fading = state_ == State::Fading;
        sampleClock_.render(buffer_.data(), count, fading);
        if (fading && sampleClock_.silent()) finish();
        return buffer_.data();
    }

private:
    enum class State { Opened, Running, Fading, Done };

    void finish() {
        state_ = State::Done;
        kebabia_page_audio_done();
    }

    SampleClock sampleClock_;
    std::vector<float> buffer_;
    const int bufferSamples_;
    State state_ = State::Opened;
};

namespace {
// Waking this late means the page was held (a background tab's timers, a debugger): carry on from now
// rather than catching up with a burst of ticks.
constexpr double StallLimitMs = 250;
}  // namespace

class WebTimerClock final : public Clock {
public:
    explicit WebTimerClock(std::string description) : description_(std::move(description)) {}
    ~WebTimerClock() override { stop(); }

    void start(MusicQueue& player) override {
        if (running_ || player_) return;
        player_ = &player;
        running_ = true;
        baseMs_ = emscripten_get_now() - tickMs(ticks_);
        kebabia_page_timer(this);
    }
    void stop() override {
        if (!running_) return;
        running_ = false;
        kebabia_page_timer(nullptr);
    }
    std::string describe() const override { return description_; }

    void tick() {
        if (!running_) return;
        const double now = emscripten_get_now();
        std::uint64_t due = ticksBy(now - baseMs_);
        if (due > ticks_ && now - (baseMs_ + tickMs(ticks_ + 1)) > StallLimitMs) {
            baseMs_ = now - tickMs(ticks_ + 1);
            due = ticks_ + 1;
        }
        if (due <= ticks_) return;
        player_->advanceTicks(due - ticks_);
        ticks_ = due;
    }

private:
    // Tick k falls k x 2048 / 1193180 s after the start; counted in whole microseconds, in integers.
    static std::uint64_t ticksBy(double ms) {
        if (ms <= 0) return 0;
        const std::uint64_t us = std::uint64_t(ms * 1000.0);
        return us * Pc::PitClock / (std::uint64_t(Pc::TicksDivisor) * 1'000'000);
    }
    static double tickMs(std::uint64_t k) { return double(k) * Pc::TicksDivisor * 1000.0 / double(Pc::PitClock); }

    const std::string description_;
    MusicQueue* player_ = nullptr;
    bool running_ = false;
    double baseMs_ = 0;
    std::uint64_t ticks_ = 0;
};

std::unique_ptr<Clock> openWebAudioClock(int sampleRate, int bufferSamples) {
    return std::make_unique<WebAudioClock>(sampleRate, bufferSamples);
}

std::unique_ptr<Clock> openWebTimerClock(std::string description) {
    return std::make_unique<WebTimerClock>(std::move(description));
}

}  // namespace Platform

// ---- Called by the page while the program waits.

extern "C" {

// The audio callback, for the clock the page was given: `count` samples, at the address returned, or 0 (null)
// for silence.
EMSCRIPTEN_KEEPALIVE const float* kebabia_audio_render(Platform::WebAudioClock* clock, int count) {
    if (!clock || count <= 0) return nullptr;
    return clock->render(std::size_t(count));
}

EMSCRIPTEN_KEEPALIVE void kebabia_timer_tick(Platform::WebTimerClock* clock) {
    if (clock) clock->tick();
}

}  // extern "C"
