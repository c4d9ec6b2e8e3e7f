// The speaker's tone as samples: a band-limited square wave at the PIT divisor's exact pitch.
//
// Pure computation, no device: the audio clock feeds it the divisor sounding at each sample and hands the
// samples to the device; tests and benchmarks feed it directly. Each edge of the square is drawn as a
// windowed-sinc band-limited step read from a table that holds the whole step (not the residual against
// an ideal step: interpolating a residual across its jump leaves a noise floor near -75 dB). The phase
// runs on across note changes, so a change never makes a runt pulse. Sound starting or stopping is faded
// over a couple of milliseconds; the output is delayed by that much so that the fade-out can end exactly
// where the rest begins, which makes every rest exact zeros.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Audio {

// A sample in [-1, 1] as 16 bits, rounded: what the 16-bit render and a 16-bit sound file hold.
inline std::int16_t toPcm16(float sample) {
    return std::int16_t(std::lround(std::clamp(double(sample) * 32767.0, -32768.0, 32767.0)));
}

class SquareSynth {
public:
    // Plateau of the square: the band-limited overshoot brings the peaks to about -12 dBFS.
    static constexpr double Amplitude = 109.0 / 512.0;  // dyadic, so that sums of steps are exact

    explicit SquareSynth(int sampleRate);

    int sampleRate() const { return rate_; }
    // Samples between a divisor being set and the sound it makes leaving render(): the fade's length
    // (2 ms) at the usual rates, at least the step's half-width.
    int latency() const { return delay_; }

    // The tone for the samples rendered from now on, as a PIT divisor (1193180 / divisor Hz; 0 = rest).
    void setDivisor(std::uint16_t divisor) { divisor_ = divisor; }

    // One sample in [-1, 1].
    float next();
    void render(float* out, std::size_t count);
    // The same samples scaled to 16 bits, rounded.
    void render(std::int16_t* out, std::size_t count);

    // Nothing sounds and nothing is left in the pipeline: every further sample is 0 until a tone is set.
    bool silent() const;

private:
    void addStep(double time, double delta);
    void advanceEventTime();

    int rate_;
    int fade_;   // samples of a fade in or out
    int delay_;  // output lags the event time by this many samples
    std::uint16_t divisor_ = 0;
    std::uint32_t lowestDivisor_;    // smaller divisors are tones above the passband
    std::vector<double> fadeGains_;  // by envelope position 0..fade_
    const float* table_;             // the band-limited step, shared by every synthesizer

    // Event side: where the oscillator is, `eventTime_` samples after the start.
    std::uint64_t eventTime_ = 0;
    bool sounding_ = false;
    std::uint16_t oscDivisor_ = 0;
    double increment_ = 0.0;   // cycles per sample
    double phase_ = 0.0;       // in [0, 1): high for the first half, low for the second
    double eventLevel_ = 0.0;  // level of the square after the last edge drawn

    // Output side, `delay_` samples behind. Both rings are indexed by absolute sample mod their size.
    std::uint64_t outTime_ = 0;
    double outLevel_ = 0.0;        // sum of the steps whose ringing is over
    std::vector<double> ringing_;  // each step's band-limited part within its window
    std::vector<double> settled_;  // each step's full height, from the sample after its window
    std::vector<std::uint8_t> soundingAt_;
    std::vector<std::uint64_t> stops_;  // event times where the sound stopped, oldest first (a ring)
    std::size_t stopsHead_ = 0, stopsCount_ = 0;
    std::size_t mask_;
    int envelope_ = 0;  // 0..fade_
};

}  // namespace Audio
