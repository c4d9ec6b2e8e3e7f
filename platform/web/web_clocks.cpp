// The page's clock: its audio graph's samples, or its timer, one of which drives the player at a time.
#include "platform/web/web_clocks.h"

#include <emscripten.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/clocks/sample_clock.h"
#include "platform/music_queue.h"

// clang-format off
// The page keeps the running clock's address and hands it back to the exports below.
EM_JS(void, kebabia_page_clock, (void* clock), { Module.kebabiaClock = clock; });
// The audio callback has faded the tone out: the page may let its graph rest.
EM_JS(void, kebabia_page_audio_done, (), { Module.kebabiaAudioDone(); });
// The samples the graph holds but has not played are stale once the timer has taken over.
EM_JS(void, kebabia_page_audio_flush, (), { Module.kebabiaAudioFlush(); });
// A new run of samples drives the player: the graph's next sample is its first (see kebabia_clock_heard_sample).
EM_JS(void, kebabia_page_samples_start, (), { Module.kebabiaSamplesStart(); });
// The show ends: what the graph holds of it need not be heard (the graph fades it out at once).
EM_JS(void, kebabia_page_audio_fade, (), { Module.kebabiaAudioFade(); });
// The page's watch over the graph: kebabia_clock_watch every 50 ms while `clock` is not null.
EM_JS(void, kebabia_page_watch, (void* clock), { Module.kebabiaWatch(clock); });
// The page's timer: kebabia_timer_tick every few milliseconds while `clock` is not null.
EM_JS(void, kebabia_page_timer, (void* clock), { Module.kebabiaTimer(clock); });
// clang-format on

namespace Platform {

namespace {

// The samples rendered between two looks at the play event: 2.7 ms at 48 kHz.
constexpr std::size_t Piece = 128;

// A graph that has asked for nothing this long has stopped (the audio device's stall limit); waking this
// late on the timer means the page was held (a debugger, a long task): carry on from now rather than
// catching up with a burst of ticks.
constexpr double StallLimitMs = 250;

double nowMs() { return emscripten_get_now(); }

}  // namespace

// The exports below reach the clock by the address the page was given, so it is named here.
class WebClock final : public Clock {
public:
    // With sound: the samples drive from the start.
    WebClock(int sampleRate, int bufferSamples, std::string output)
        : sampleRate_(sampleRate),
          bufferSamples_(bufferSamples),
          output_(std::move(output)),
          buffer_(std::size_t(bufferSamples)) {
        kebabia_page_clock(this);
    }
    // Silent: the timer drives, for `why`.
    explicit WebClock(std::string description) : description_(std::move(description)) { kebabia_page_clock(this); }

    ~WebClock() override {
        stopDriving();
        kebabia_page_clock(nullptr);
    }

    void start(MusicQueue& player) override {
        if (state_ != State::Opened) return;
        player_ = &player;
        state_ = State::Running;
        if (sampleRate_ > 0) {
            samples_.emplace(sampleRate_);
            samples_->drive(player);
            driver_ = Driver::Samples;
            latestRenderMs_ = nowMs();
            kebabia_page_samples_start();
            kebabia_page_watch(this);
        } else {
            startTimer();
        }
    }
    // The samples fade the tone out and then tell the page it may let its graph rest.
    void stop() override {
        if (state_ == State::Opened) state_ = State::Done;
        else if (state_ == State::Running && driver_ == Driver::Samples) {
            state_ = State::Fading;
            kebabia_page_audio_fade();
        } else if (state_ == State::Running) finish();
    }
    std::string describe() const override {
        if (sampleRate_ == 0) return description_;
        return "web audio " + output_ + " (" + std::to_string(sampleRate_) + " Hz, " + std::to_string(bufferSamples_) +
               " samples)";
    }

    // Renders the graph's next `count` samples into samples(), and returns how many: none for silence (before
    // the start, after the fade). With `servedInTurn`, it stops after the first piece of Piece samples at
    // whose end the play event waits to be served, so that the program serves the event before the samples go
    // on, as it would beside an audio device's thread. A graph that asks again after the timer took over
    // takes the player back.
    std::size_t render(std::size_t count, bool servedInTurn) {
        if (state_ == State::Opened || state_ == State::Done || !samples_) return 0;
        latestRenderMs_ = nowMs();
        if (driver_ == Driver::Timer) {
            if (state_ == State::Fading) return 0;
            takeBack();
        }
        if (buffer_.size() < count) buffer_.resize(count);  // the graph keeps its buffer size: once at most
        const bool fading = state_ == State::Fading;
        std::size_t done = 0;
        while (done < count) {
            const std::size_t piece = servedInTurn ? std::min(count - done, Piece) : count - done;
            samples_->render(buffer_.data() + done, piece, fading);
            done += piece;
            // Raised in this piece, or before it and not yet served (the timer's last ticks, as the samples
            // took over, may have raised it): the program serves it first.
            if (servedInTurn && player_->eventReady()) break;
        }
        sampled_ = true;
        if (fading && samples_->silent()) finish();
        return done;
    }
    const float* samples() const { return buffer_.data(); }

    // The sample at which the sound of tick `tick` is heard, counted from the first of the samples that
    // drive now; negative while the timer drives or before the first sample. The page shows the frame of
    // that tick when the graph plays that sample, as the machine holds a screen until its sound is heard.
    double heardSample(std::uint64_t tick) const {
        if (driver_ != Driver::Samples || !sampled_) return -1;
        return samples_->placement().sampleOf(tick) + samples_->latency();
    }

    // The page's look at the graph: one that has stopped asking hands over to the timer.
    void watch() {
        if (driver_ != Driver::Samples || nowMs() - latestRenderMs_ <= StallLimitMs) return;
        if (state_ == State::Fading) finish();
        else if (state_ == State::Running) handToTimer();
    }

    // The page's timer. `catchUp`: the page was hidden or held, and the music is to be where it would have
    // been: the ticks due are given one change of the player at a time, stopping after each raise of the play
    // event so that the program serves every step in turn; true when more are due (the page calls again as
    // soon as the program waits). Otherwise a late timer carries on from now.
    bool tick(bool catchUp) {
        if (driver_ != Driver::Timer || state_ != State::Running) return false;
        const double now = nowMs();
        std::uint64_t due = ticksBy(now - baseMs_);
        if (due <= ticks_) return false;
        if (!catchUp) {
            if (now - (baseMs_ + tickMs(ticks_ + 1)) > StallLimitMs) {
                baseMs_ = now - tickMs(ticks_ + 1);
                due = ticks_ + 1;
            }
            player_->advanceTicks(due - ticks_);
            ticks_ = due;
            return false;
        }
        for (bool raised = false; ticks_ < due && !raised;) {
            const bool pending = player_->eventReady();
            const std::uint64_t change = player_->ticksToNextChange();
            const std::uint64_t step = std::min(due - ticks_, change == MusicQueue::Never ? due - ticks_ : change);
            player_->advanceTicks(std::max<std::uint64_t>(step, 1));
            ticks_ += std::max<std::uint64_t>(step, 1);
            raised = !pending && player_->eventReady();
        }
        return ticks_ < due;
    }

private:
    enum class State { Opened, Running, Fading, Done };
    enum class Driver { None, Samples, Timer };

    // The timer goes on from the player's tick now: its first tick a whole tick from now.
    void startTimer() {
        driver_ = Driver::Timer;
        baseMs_ = nowMs();
        ticks_ = 0;
        kebabia_page_timer(this);
    }
    // The samples have stopped: the player is told of every tick they reached, the timer goes on from there,
    // and what the graph still holds is dropped.
    void handToTimer() {
        samples_->catchUp();
        kebabia_page_audio_flush();
        startTimer();
    }
    // The graph asks again: new samples take over from the timer's tick, the first of theirs falling when
    // the timer's next would have.
    void takeBack() {
        tick(false);
        const double into = (nowMs() - (baseMs_ + tickMs(ticks_))) / tickMs(1);
        kebabia_page_timer(nullptr);
        samples_.emplace(sampleRate_);
        samples_->drive(*player_);
        samples_->takeOver(0, std::clamp(into, 0.0, 1.0));
        sampled_ = false;
        driver_ = Driver::Samples;
        kebabia_page_samples_start();
    }
    void stopDriving() {
        if (driver_ == Driver::None) return;
        if (sampleRate_ > 0) kebabia_page_watch(nullptr);  // it watches from the start to the end
        if (driver_ == Driver::Timer) kebabia_page_timer(nullptr);
        driver_ = Driver::None;
    }
    void finish() {
        stopDriving();
        state_ = State::Done;
        if (sampleRate_ > 0) kebabia_page_audio_done();
    }

    // Tick k falls k x 2048 / 1193180 s after the timer's start; counted in whole microseconds, in integers.
    static std::uint64_t ticksBy(double ms) {
        if (ms <= 0) return 0;
        const std::uint64_t us = std::uint64_t(ms * 1000.0);
        return us * Pc::PitClock / (std::uint64_t(Pc::TicksDivisor) * 1'000'000);
    }
    static double tickMs(std::uint64_t k) { return double(k) * Pc::TicksDivisor * 1000.0 / double(Pc::PitClock); }

    const int sampleRate_ = 0;  // 0: no sound
    const int bufferSamples_ = 0;
    const std::string output_;
    const std::string description_;
    std::vector<float> buffer_;
    std::optional<SampleClock> samples_;
    MusicQueue* player_ = nullptr;
    State state_ = State::Opened;
    Driver driver_ = Driver::None;
    bool sampled_ = false;  // the samples that drive have begun
    double latestRenderMs_ = 0;
    double baseMs_ = 0;        // the timer's start
    std::uint64_t ticks_ = 0;  // the timer's ticks given since then
};

std::unique_ptr<Clock> openWebAudioClock(int sampleRate, int bufferSamples, const std::string& output) {
    return std::make_unique<WebClock>(sampleRate, bufferSamples, output);
}

std::unique_ptr<Clock> openWebTimerClock(std::string description) {
    return std::make_unique<WebClock>(std::move(description));
}

}  // namespace Platform

// ---- Called by the page while the program waits.

extern "C" {

// The audio callback, for the clock the page was given: renders up to `count` samples (fewer when
// `servedInTurn` and the play event came) and returns how many, at kebabia_audio_samples; 0 for silence.
EMSCRIPTEN_KEEPALIVE int kebabia_audio_render(Platform::WebClock* clock, int count, int servedInTurn) {
    if (!clock || count <= 0) return 0;
    return int(clock->render(std::size_t(count), servedInTurn != 0));
}

EMSCRIPTEN_KEEPALIVE const float* kebabia_audio_samples(Platform::WebClock* clock) {
    return clock ? clock->samples() : nullptr;
}

// The sample of tick `tick`'s sound among those rendered since the page was last told of a new run of samples
// (kebabiaSamplesStart), or a negative number when no samples drive.
EMSCRIPTEN_KEEPALIVE double kebabia_clock_heard_sample(Platform::WebClock* clock, double tick) {
    return clock && tick >= 0 ? clock->heardSample(std::uint64_t(tick)) : -1;
}

EMSCRIPTEN_KEEPALIVE void kebabia_clock_watch(Platform::WebClock* clock) {
    if (clock) clock->watch();
}

// 1 when more ticks are due than were given: the page calls again once the program waits.
EMSCRIPTEN_KEEPALIVE int kebabia_timer_tick(Platform::WebClock* clock, int catchUp) {
    return clock && clock->tick(catchUp != 0) ? 1 : 0;
}

}  // extern "C"
