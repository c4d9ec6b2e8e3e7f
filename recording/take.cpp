// The recordings' timeline, in exact integers: ticks of 2048/1193180 s, samples and video frames.
#include "recording/take.h"

#include <algorithm>

namespace Recording {
namespace {
constexpr std::uint64_t TickPeriods = Pc::TicksDivisor;  // as 64-bit, for the products below
}  // namespace

std::uint64_t Take::totalSamples() const {
    return sound.size() + (held ? std::uint64_t(HoldSeconds) * std::uint64_t(sampleRate) : 0);
}

std::uint64_t Take::lastTick() const {
    const std::uint64_t last = screens.empty() ? 0 : screens.back().tick;
    const std::uint64_t holdTicks = (std::uint64_t(HoldSeconds) * Pc::PitClock + TickPeriods - 1) / TickPeriods;
    return last + (held ? holdTicks : 0);
}

std::uint64_t Take::frameCount(FrameRate rate) const {
    // Frame k starts at k x den / num seconds; the last one starts before totalSamples / sampleRate.
    const std::uint64_t scaled = totalSamples() * rate.numerator, per = std::uint64_t(sampleRate) * rate.denominator;
    return std::max<std::uint64_t>(1, (scaled + per - 1) / per);
}

std::vector<float> Take::soundFor(std::uint64_t frames, FrameRate rate) const {
    const std::uint64_t length =
        (frames * rate.denominator * std::uint64_t(sampleRate) + rate.numerator - 1) / rate.numerator;
    std::vector<float> out(std::max<std::uint64_t>(length, sound.size()), 0.0f);
    std::copy(sound.begin(), sound.end(), out.begin());
    return out;
}

std::size_t Take::screenAtTick(std::uint64_t tick) const {
    const auto after = std::upper_bound(screens.begin(), screens.end(), tick,
                                        [](std::uint64_t t, const ScreenChange& change) { return t < change.tick; });
    return after == screens.begin() ? 0 : std::size_t(after - screens.begin()) - 1;
}

std::size_t Take::screenAtFrame(std::uint64_t frame, FrameRate rate) const {
    // Tick t is at or before frame k's start when t x 2048 / 1193180 <= k x den / num.
    const auto after =
        std::upper_bound(screens.begin(), screens.end(), frame, [rate](std::uint64_t k, const ScreenChange& change) {
            return k * rate.denominator * Pc::PitClock < change.tick * TickPeriods * rate.numerator;
        });
    return after == screens.begin() ? 0 : std::size_t(after - screens.begin()) - 1;
}

}  // namespace Recording
