// The player's clock counted in samples, and the tone those samples sound: what the audio device's callback
// runs, and what a recording of the sound runs the same way, so that every note starts on the very sample the
// device would start it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc/square_synth.h"

namespace Platform {

class MusicQueue;

class SampleClock {
public:
    explicit SampleClock(int sampleRate);

    // The player that the samples drive from now on: given by the owning clock's start, before the first
    // sample, and never changed after.
    void drive(MusicQueue& player) { player_ = &player; }

    int sampleRate() const { return synth_.sampleRate(); }
    // Samples between the player's state at a sample and the sound of it leaving render().
    int latency() const { return synth_.latency(); }

    // Renders the next `count` samples. Each sample adds 1193180 to an accumulator that counts 2048 x rate
    // per tick, in integers, so the ticks keep the samples' pace exactly. The player is advanced at the sample
    // where each of its changes falls, in one call for all the ticks since the last, which takes its lock a
    // few times a buffer instead of at every sample. `mute` silences the tone (faded, without a click) while
    // the ticks go on.
    void render(float* out, std::size_t count, bool mute = false);
    // The same samples, ending where the player reaches tick `tick`: renders until the sample at which that
    // tick falls (which the player, told of it there, already sounds), at most `count` samples, and returns
    // how many it rendered; 0 when the player is at `tick` or past it. A recording's clock moves on this way,
    // so the main thread sees each tick on the very sample the device would give it.
    std::size_t renderUntil(std::uint64_t tick, float* out, std::size_t count, bool mute = false);
    // Tells the player of the ticks counted since it was last told (render tells it only at its next change
    // or buffer): for a clock that takes over from this one at the very tick its samples reached.
    void catchUp();
    // The other way round, before the first sample: this clock takes over from another that stands at the
    // player's tick, in time with it. The player is told of `ticks` more at once (the other clock's ticks
    // that pass before this one's first sample is heard), and this clock's first tick falls `fraction` (0 to
    // 1) of a tick sooner than a whole tick after its first sample.
    void takeOver(std::uint64_t ticks, double fraction);

    // Where the player's ticks fall among the samples, fixed at the first sample rendered: the sample at
    // which tick `tick` falls (the first that sounds what the player does from that tick on), counted from
    // this clock's first sample; negative for ticks before it.
    struct Placement {
        std::uint64_t firstTick = 0;    // the player's tick at the first sample
        std::uint64_t accumulator = 0;  // the accumulator before it
        std::uint64_t tickLength = 1;   // 2048 x rate
        double sampleOf(std::uint64_t tick) const;
    };
    // Valid once a sample has been rendered.
    Placement placement() const { return placement_; }
    // Nothing sounds and nothing is left in the synthesizer: every further sample is 0 until a tone is set.
    bool silent() const { return synth_.silent(); }

private:
    // Renders up to `count` samples; stops after the one on which `ticksToStop` more ticks have passed.
    std::size_t renderSome(float* out, std::size_t count, bool mute, std::uint64_t ticksToStop);

    MusicQueue* player_ = nullptr;
    Audio::SquareSynth synth_;
    std::uint64_t tickLength_;  // 2048 x rate
    std::uint64_t accumulator_ = 0;
    std::uint64_t ticksSinceSync_ = 0;  // ticks passed that the player has not been told of yet
    std::uint64_t ticksToSync_ = 0;     // tell it after this many: its next change; 0 = at the next sample
    std::uint16_t divisor_ = 0;
    bool started_ = false;  // a sample has been rendered
    Placement placement_;
};

}  // namespace Platform
