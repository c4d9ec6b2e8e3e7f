// Samples to player ticks, and the tone of each sample.
#include "platform/clocks/sample_clock.h"

#include <algorithm>

#include "platform/music_queue.h"

namespace Platform {

SampleClock::SampleClock(int sampleRate)
    : synth_(sampleRate), tickLength_(std::uint64_t(MusicQueue::TicksDivisor) * std::uint64_t(sampleRate)) {}

void SampleClock::render(float* out, std::size_t count, bool mute) { renderSome(out, count, mute, MusicQueue::Never); }

std::size_t SampleClock::renderUntil(std::uint64_t tick, float* out, std::size_t count, bool mute) {
    // The player has been told of every tick but the ones since the last sync.
    const std::uint64_t reached = MusicQueue::now() + ticksSinceSync_;
    if (reached >= tick) return 0;
    return renderSome(out, count, mute, tick - reached);
}

std::size_t SampleClock::renderSome(float* out, std::size_t count, bool mute, std::uint64_t ticksToStop) {
    // The player is asked at the first sample of every buffer, and at each change it announced: nothing else
    // can change what sounds, but a playMusic that starts an idle player (so an idle player is asked at every
    // tick too) and the queue dropped at the program's end. A stop is told at its own sample, as a change is.
    ticksToSync_ = 0;
    for (std::size_t k = 0; k < count; ++k) {
        accumulator_ += MusicQueue::PitClock;
        bool stop = false;
        if (accumulator_ >= tickLength_) {
            accumulator_ -= tickLength_;
            ++ticksSinceSync_;
            stop = --ticksToStop == 0;
        }
        if (ticksSinceSync_ >= ticksToSync_ || stop) {
            const MusicQueue::Sounding sounding = MusicQueue::advanceTicks(ticksSinceSync_);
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
    divisor_ = MusicQueue::advanceTicks(ticksSinceSync_).divisor;
    ticksSinceSync_ = 0;
    ticksToSync_ = 0;
}

}  // namespace Platform
