// The clock of a sound recording: the virtual clock's moves, each one rendered as the samples it spans.
//
// Time passes only when a wait moves it on, straight to the player's next change or the wait's limit, as on
// the virtual clock; but the move is made by a SampleClock rendering the samples up to that tick, so the
// player is advanced by samples exactly as the audio device's callback advances it, and the samples kept are
// the ones the device would play. The main thread reacts at once on this clock (a frame is drawn and its
// music queued on the tick its event came), which is what the device's timeline gives when the machine keeps
// up with the music.
#pragma once

#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/clocks/sample_clock.h"

namespace Platform {

class RecordingClock final : public Clock {
public:
    explicit RecordingClock(int sampleRate);

    void start(MusicQueue& player) override {
        player_ = &player;
        sampleClock_.drive(player);
    }
    // As the device stops: the tone faded out (a couple of milliseconds of samples more), then nothing.
    void stop() override;
    std::string describe() const override;
    bool passesByItself() const override { return false; }
    bool moveOn(std::uint64_t limit) override;

    // Every sample rendered so far, handed over (the clock keeps none); sample 0 is tick 0 of the player.
    std::vector<float> takeSamples() { return std::move(samples_); }

private:
    void renderUntil(std::uint64_t tick);

    MusicQueue* player_ = nullptr;
    SampleClock sampleClock_;
    std::vector<float> samples_;
    bool stopped_ = false;
};

}  // namespace Platform
