// The recording clock's moves, rendered.
#include "platform/clocks/recording_clock.h"

#include <algorithm>

#include "platform/clocks/virtual_clock.h"

namespace Platform {
namespace {

constexpr std::size_t Chunk = 4096;
constexpr std::size_t ExpectedSeconds = 60;  // the show's length, rounded up: one allocation as a rule

}  // namespace

RecordingClock::RecordingClock(int sampleRate) : sampleClock_(sampleRate) {
    samples_.reserve(ExpectedSeconds * std::size_t(sampleRate) + Chunk);
}

std::string RecordingClock::describe() const {
    return "recording clock (" + std::to_string(sampleClock_.sampleRate()) + " Hz)";
}

void RecordingClock::renderUntil(std::uint64_t tick) {
    for (;;) {
        const std::size_t start = samples_.size();
        samples_.resize(start + Chunk);
        const std::size_t rendered = sampleClock_.renderUntil(tick, samples_.data() + start, Chunk);
        samples_.resize(start + rendered);
        if (rendered < Chunk) return;
    }
}

bool RecordingClock::moveOn(std::uint64_t limit) {
    if (stopped_ || !player_) return false;
    const std::optional<std::uint64_t> tick = nextMove(*player_, limit);
    if (!tick) return false;
    renderUntil(*tick);
    return true;
}

void RecordingClock::stop() {
    if (stopped_) return;
    stopped_ = true;
    if (!player_) return;  // never started: nothing sounds
    // The device's stop waits at most a quarter of a second for the fade; so does this.
    const std::size_t limit = samples_.size() + std::size_t(sampleClock_.sampleRate()) / 4;
    while (!sampleClock_.silent() && samples_.size() < limit) {
        float sample = 0.0f;
        sampleClock_.render(&sample, 1, true);
        samples_.push_back(sample);
    }
}

}  // namespace Platform
