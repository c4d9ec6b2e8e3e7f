// The band-limited square-wave synthesizer: step table, edge placement, fades.
#include "platform/pc/square_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/pc/kaiser.h"
#include "platform/pc/pit.h"

namespace Audio {
namespace {

// The band-limited step: the running integral of a Kaiser-windowed sinc. Its window spans HalfWidth
// samples on each side of the edge; the sinc's cutoff sits low enough, and the window is steep enough,
// that every partial above half the sample rate is down by more than 100 dB before it can fold back.
constexpr int HalfWidth = 32;
constexpr int Taps = 2 * HalfWidth;
constexpr double Cutoff = 0.40;  // of the sample rate
constexpr double KaiserBeta = 13.0;
// Table rows per sample of edge position; linear interpolation between rows then errs by about 1e-7.
constexpr int Phases = 1024;

constexpr double FadeSeconds = 0.002;

// rows[i * Taps + j] is the step's value j + i / Phases samples after the start of its window, for rows
// i = 0 .. Phases + 1 (the last two so that an edge on a sample boundary can interpolate too).
struct StepTable {
    std::vector<float> rows;

    StepTable() {
        const int span = Taps * Phases;  // table positions over the window
        std::vector<double> kernel(span + 1);
        const double norm = besselI0(KaiserBeta);
        for (int u = 0; u <= span; ++u) {
            const double x = double(u) / Phases - HalfWidth;  // samples from the edge
            const double r = x / HalfWidth;
            const double window = besselI0(KaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
            const double a = 2.0 * Cutoff * x;
            const double sinc = a == 0.0 ? 1.0 : std::sin(std::numbers::pi * a) / (std::numbers::pi * a);
            kernel[u] = 2.0 * Cutoff * sinc * window;
        }
        // Trapezoid integral: exactly the integral of the interpolated kernel. Scaled to end at 1, so that
        // a finished step leaves exactly its height behind.
        std::vector<double> step(span + 2);
        step[0] = 0.0;
        for (int u = 1; u <= span; ++u) step[u] = step[u - 1] + 0.5 * (kernel[u - 1] + kernel[u]);
        const double total = step[span];
        for (int u = 0; u <= span; ++u) step[u] /= total;
        step[span + 1] = 1.0;

        rows.resize(std::size_t(Phases + 2) * Taps);
        for (int i = 0; i < Phases + 2; ++i) {
            for (int j = 0; j < Taps; ++j) {
                const int u = j * Phases + i;
                rows[std::size_t(i) * Taps + j] = float(u <= span + 1 ? step[u] : 1.0);
            }
        }
    }
};

const StepTable& stepTable() {
    static const StepTable table;
    return table;
}

std::size_t nextPowerOfTwo(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Smooth start and end of a fade, so that its corners add no click of their own.
double fadeGain(int position, int length) {
    const double x = double(position) / length;
    return x * x * (3.0 - 2.0 * x);
}

}  // namespace

SquareSynth::SquareSynth(int sampleRate)
    : rate_(sampleRate),
      fade_(std::max(1, int(std::lround(FadeSeconds * sampleRate)))),
      delay_(std::max(fade_, HalfWidth + 1)) {
    const std::size_t size = nextPowerOfTwo(std::size_t(delay_) + HalfWidth + 3);
    mask_ = size - 1;
    ringing_.assign(size, 0.0);
    settled_.assign(size, 0.0);
    soundingAt_.assign(size, 0);
    stops_.assign(size, 0);
    eventTime_ = std::uint64_t(delay_);
    for (int k = 0; k <= fade_; ++k) fadeGains_.push_back(fadeGain(k, fade_));
    lowestDivisor_ = std::uint32_t(std::floor(Pc::PitClock / (Cutoff * sampleRate))) + 1;
    table_ = stepTable().rows.data();  // built now, not in the first audio callback
}

// A step of `delta` at event time `time` (fractional samples): its band-limited part goes into the
// samples within HalfWidth of it, its full height into the level from the sample after that.
void SquareSynth::addStep(double time, double delta) {
    const auto whole = std::uint64_t(time);  // times are never negative
    const double fraction = time - double(whole);
    const std::uint64_t first = whole - HalfWidth + 1;
    // Sample first + j lies j + 1 - fraction samples after the window's start.
    const double position = (1.0 - fraction) * Phases;
    const int row = std::min(int(position), Phases);
    const double weight = position - row;
    const float* a = &table_[std::size_t(row) * Taps];
    const float* b = a + Taps;
    for (int j = 0; j < Taps; ++j) {
        const double s = a[j] + weight * (double(b[j]) - a[j]);
        ringing_[(first + j) & mask_] += delta * s;
    }
    settled_[(first + Taps) & mask_] += delta;
}

void SquareSynth::advanceEventTime() {
    const std::uint64_t e = eventTime_;
    if (sounding_) {
        // The oscillator moves over (e - 1, e] at the tone set for e - 1; each half-cycle boundary crossed
        // is an edge.
        const double start = phase_;
        const double end = phase_ + increment_;
        for (double edge = start < 0.5 ? 0.5 : 1.0; edge <= end; edge += 0.5) {
            const double delta = eventLevel_ > 0.0 ? -2.0 * Amplitude : 2.0 * Amplitude;
            addStep(double(e - 1) + (edge - start) / increment_, delta);
            eventLevel_ += delta;
        }
        phase_ = end >= 1.0 ? end - 1.0 : end;  // the increment is below 1: tones stay under the cutoff
    }

    // A tone above the passband has nothing left to sound once band-limited.
    const std::uint16_t divisor = divisor_ >= lowestDivisor_ ? divisor_ : 0;
    if (divisor == 0) {
        if (sounding_) {
            addStep(double(e), -eventLevel_);
            eventLevel_ = 0.0;
            sounding_ = false;
            stops_[(stopsHead_ + stopsCount_++) & mask_] = e;
        }
    } else {
        if (!sounding_) {
            phase_ = 0.0;
            addStep(double(e), Amplitude);
            eventLevel_ = Amplitude;
            sounding_ = true;
        }
        if (divisor != oscDivisor_) {
            oscDivisor_ = divisor;
            increment_ = Pc::toneHz(divisor) / rate_;
        }
    }
    soundingAt_[e & mask_] = sounding_ ? 1 : 0;
    eventTime_ = e + 1;
}

float SquareSynth::next() {
    advanceEventTime();

    const std::uint64_t n = outTime_++;
    const std::size_t i = n & mask_;
    outLevel_ += settled_[i];
    settled_[i] = 0.0;
    const double value = outLevel_ + ringing_[i];
    ringing_[i] = 0.0;

    while (stopsCount_ > 0 && stops_[stopsHead_ & mask_] < n) {
        ++stopsHead_;
        --stopsCount_;
    }
    if (soundingAt_[i]) {
        // Rise after the sound starts; fall so as to reach zero exactly where it stops.
        int limit = fade_;
        if (stopsCount_ > 0) limit = int(std::min<std::uint64_t>(stops_[stopsHead_ & mask_] - n, limit));
        envelope_ = std::min(envelope_ + 1, limit);
    } else {
        envelope_ = 0;
    }
    if (envelope_ == 0) return 0.0f;
    return float(value * fadeGains_[std::size_t(envelope_)]);
}

void SquareSynth::render(float* out, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) out[k] = next();
}

void SquareSynth::render(std::int16_t* out, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) out[k] = toPcm16(next());
}

bool SquareSynth::silent() const { return !sounding_ && stopsCount_ == 0 && envelope_ == 0; }

}  // namespace Audio
