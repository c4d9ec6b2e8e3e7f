// Samples to player ticks, and the tone of each sample.
#include "platform/clocks/sample_clock.h"

#include <algorithm>
#include <cmath>

#include "platform/music_queue.h"

namespace Platform {

SampleClock::SampleClock(int sampleRate)
    : synth_(sampleRate), tickLength_(std::uint64_t(Pc::TicksDivisor) * std::uint64_t(sampleRate)) {}

void SampleClock::render(float* out, std::size_t count, bool mute) { renderSome(out, count, mute, MusicQueue::Never); }

std::size_t SampleClock::renderUntil(std::uint64_t tick, float* out, std::size_t count, bool mute) {
    // The player has been told of every tick but the ones since the last sync.
    const std::uint64_t reached = player_->now() + ticksSinceSync_;
    if (reached >= tick) return 0;
    return renderSome(out, count, mute, tick - reached);
}

std::size_t SampleClock::renderSome(float* out, std::size_t count, bool mute, std::uint64_t ticksToStop) {
    // The player is asked at the first sample of every buffer, and at each change it announced: nothing else
    // can change what sounds, but a playMusic that starts an idle player (so an idle player is asked at every
    // tick too) and the queue dropped at the program's end. A stop is told at its own sample, as a change is.
    ticksToSync_ = 0;
    if (!started_ && count > 0) {
        started_ = true;
        placement_ = {player_->now() + ticksSinceSync_, accumulator_, tickLength_};
    }
    for (std::size_t k = 0; k < count; ++k) {
        accumulator_ += Pc::PitClock;
        bool stop = false;
        if (accumulator_ >= tickLength_) {
            accumulator_ -= tickLength_;
            ++ticksSinceSync_;
            stop = --ticksToStop == 0;
        }
        if (ticksSinceSync_ >= ticksToSync_ || stop) {
            const MusicQueue::Sounding sounding = player_->advanceTicks(ticksSinceSync_);
            ticksSinceSync_ = 0;
            ticksToSync_ = sounding.ticksToNextChange == MusicQueue::Never
                               ? 1
                               : std::max<std::uint64_t>(1, sounding.ticksToNextChange);
            divisor_ = sounding.divisor;
        }
        synth_.setDivisor(mute ? 0 : divisor_);
        out[k] = synth_.next();
        if (stop) return k + 1;
    }
    return count;
}

void SampleClock::catchUp() {
    if (ticksSinceSync_ == 0) return;
    divisor_ = player_->advanceTicks(ticksSinceSync_).divisor;
    ticksSinceSync_ = 0;
    ticksToSync_ = 0;
}

void SampleClock::takeOver(std::uint64_t ticks, double fraction) {
    if (started_) return;
    if (ticks > 0) divisor_ = player_->advanceTicks(ticks).divisor;
    accumulator_ = std::uint64_t(std::clamp(fraction, 0.0, 1.0) * double(tickLength_ - 1));
}

double SampleClock::Placement::sampleOf(std::uint64_t tick) const {
    // Tick firstTick + k falls on the first sample n with accumulator + (n + 1) x 1193180 >= k x tickLength.
    const double k = double(tick) - double(firstTick);
    return std::ceil((k * double(tickLength) - double(accumulator)) / double(Pc::PitClock)) - 1.0;
}

}  // namespace Platform
