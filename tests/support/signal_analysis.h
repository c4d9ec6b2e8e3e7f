// Measurements on rendered or recorded sound, for the audio tests and benchmarks: pitch, alias, level.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace Audio::Analysis {

// Fractional sample positions in [begin, end) where the signal changes sign, `x >= 0` counting as positive
// (16-bit silence between half-waves would otherwise make false crossings).
std::vector<double> zeroCrossings(std::span<const float> samples, std::size_t begin, std::size_t end);

// The square wave's frequency over [begin, end) from the spacing of its first and last zero crossing there
// (each good to about 0.05 sample). Keep fades out of the range: a wave fading into exact zeros makes a
// crossing of its own. 0 when there are fewer than three crossings.
double pitchHz(std::span<const float> samples, std::size_t begin, std::size_t end, int sampleRate);

// 1200 log2(measured / expected).
double cents(double measured, double expected);

// Largest |x| in dB relative to full scale (-inf for silence).
double peakDbfs(std::span<const float> samples);

// The strongest spectral component that is not a harmonic of `toneHz` (nor within a few bins of one), in
// dB relative to the fundamental. Uses the first power of two of samples (at least 4096), Kaiser window
// with sidelobes near -150 dB.
double worstAliasDbc(std::span<const float> samples, int sampleRate, double toneHz);

}  // namespace Audio::Analysis
