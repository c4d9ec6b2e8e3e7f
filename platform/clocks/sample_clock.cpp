// Samples to player ticks, and the tone of each sample.
#include "platform/clocks/sample_clock.h"

#include <algorithm>

#include "platform/music_queue.h"

namespace Platform {

SampleClock::SampleClock(int sampleRate)
    : synth_(sampleRate), tickLength_(std::uint64_t(MusicQueue::TicksDivisor) * std::uint64_t(sampleRate)) {}

void SampleClock::render(float* out, std::size_t count, bool mute) {
    // The player is asked at the first sample of every buffer, and at each change it announced: nothing else
    // can change what sounds, but a playMusic that starts an idle player (so an idle player is asked at every
    // tick too) and the queue dropped at the program's end.
    ticksToSync_ = 0;
    for (std::size_t k = 0; k < count; ++k) {
        accumulator_ += MusicQueue::PitClock;
        if (accumulator_ >= tickLength_) {
            accumulator_ -= tickLength_;
            ++ticksSinceSync_;
        }
        if (ticksSinceSync_ >= ticksToSync_) {
            const MusicQueue::Sounding sounding = MusicQueue::advanceTicks(ticksSinceSync_);
            ticksSinceSync_ = 0;
            ticksToSync_ = sounding.ticksToNextChange == MusicQueue::Never
                               ? 1
                               : std::max<std::uint64_t>(1, sounding.ticksToNextChange);
            divisor_ = sounding.divisor;
        }
        synth_.setDivisor(mute ? 0 : divisor_);
        out[k] = synth_.next();
    }
}

}  // namespace Platform
