// Pitch from zero crossings, alias level from a windowed spectrum, peak level.
#include "tests/support/signal_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "platform/pc/kaiser.h"

namespace Audio::Analysis {
namespace {

// worstAliasDbc windows a run of samples, transforms it in place with fft, and compares the
// loudest bin away from the harmonics with the loudest one around the tone. pitchHz stays in the
// time domain and relies on the interpolated positions from zeroCrossings. fft needs a
// power-of-two length, which worstAliasDbc ensures by doubling from 4096.
void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    // Puts the input in bit-reversed order, with j counting as i does but carrying from the top
    // bit down. For n = 8, i = 1, 2, 3 give j = 4, 2, 6; testing i < j swaps each pair once, not
    // back again.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / double(len);
        for (std::size_t i = 0; i < n; i += len) {
            for (std::size_t k = 0; k < len / 2; ++k) {
                // Twiddles computed directly, not by repeated multiplication, to keep the noise floor low.
                const std::complex<double> w = std::polar(1.0, angle * double(k));
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

}  // namespace

std::vector<double> zeroCrossings(std::span<const float> samples, std::size_t begin, std::size_t end) {
    std::vector<double> out;
    end = std::min(end, samples.size());
    for (std::size_t i = begin + 1; i < end; ++i) {
        const float a = samples[i - 1], b = samples[i];
        // Interpolates linearly between the two samples: 0.5 at position 10 and -0.25 at 11 cross
        // at 10 + 0.5 / 0.75 = 10.67. The signs differ, so the divisor cannot be zero.
        if ((a >= 0.0f) != (b >= 0.0f)) out.push_back(double(i - 1) + double(a) / (double(a) - double(b)));
    }
    return out;
}

double pitchHz(std::span<const float> samples, std::size_t begin, std::size_t end, int sampleRate) {
    const std::vector<double> c = zeroCrossings(samples, begin, end);
    if (c.size() < 3) return 0.0;
    // Neighbouring crossings are half a period apart, so 101 crossings spread over 5000 samples at
    // 48000 Hz give 100 / 10000 * 48000 = 480 Hz.
    const double halfPeriods = double(c.size() - 1);
    return halfPeriods / (2.0 * (c.back() - c.front())) * sampleRate;
}

double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

double peakDbfs(std::span<const float> samples) {
    float peak = 0.0f;
    for (float x : samples) peak = std::max(peak, std::abs(x));
    return peak == 0.0f ? -std::numeric_limits<double>::infinity() : 20.0 * std::log10(peak);
}

double worstAliasDbc(std::span<const float> samples, int sampleRate, double toneHz) {
    std::size_t n = 4096;
    if (samples.size() < n) throw std::invalid_argument("worstAliasDbc: fewer than 4096 samples");
    while (n * 2 <= samples.size()) n *= 2;

    constexpr double Beta = 20.0;
    const double norm = besselI0(Beta);
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) {
        // r runs from -1 to 1 across the window; the max below keeps rounding at the ends from
        // handing sqrt a negative number.
        const double r = 2.0 * double(i) / double(n - 1) - 1.0;
        a[i] = double(samples[i]) * besselI0(Beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
    }
    fft(a);

    const double binHz = double(sampleRate) / double(n);
    const std::size_t half = n / 2;
    // The window's main lobe spans about 6.5 bins each side.
    const double guard = 12.0;
    std::vector<bool> harmonic(half + 1, false);
    // Goes a guard width past half the sample rate, so that a harmonic just above it still masks
    // the bins it spreads into. At 48000 Hz and n = 4096 a bin is 11.72 Hz, so a 1000 Hz tone is
    // centred on 85.33 and masks bins 73 to 98. toneHz must be positive for the loop to advance.
    for (double f = toneHz; f < sampleRate / 2.0 + guard * binHz; f += toneHz) {
        const double centre = f / binHz;
        const auto lo = std::size_t(std::max(0.0, std::floor(centre - guard)));
        const auto hi = std::min(half, std::size_t(std::ceil(centre + guard)));
        for (std::size_t k = lo; k <= hi; ++k) harmonic[k] = true;
    }
    double fundamental = 0.0, worst = 0.0;
    const double f0 = toneHz / binHz;
    for (std::size_t k = 0; k <= half; ++k) {
        const double m = std::abs(a[k]);
        if (std::abs(double(k) - f0) <= guard) fundamental = std::max(fundamental, m);
        // Bin 0 takes part too, so a constant offset counts as an alias unless the tone's own
        // guard reaches down to it.
        if (!harmonic[k]) worst = std::max(worst, m);
    }
    if (fundamental == 0.0) throw std::invalid_argument("worstAliasDbc: no fundamental");
    return worst == 0.0 ? -std::numeric_limits<double>::infinity() : 20.0 * std::log10(worst / fundamental);
}

}  // namespace Audio::Analysis
