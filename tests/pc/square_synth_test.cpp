// The synthesizer's sound, measured from its samples: pitch, alias, phase across note changes, rests,
// level, fades.
#include "platform/pc/square_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/pc/pit.h"
#include "tests/support/signal_analysis.h"

namespace {

using Audio::SquareSynth;
namespace Analysis = Audio::Analysis;

constexpr int Rate = 48000;

// The music strings' pitches: octave 6 in Hz, lower octaves halved with rounding half up.
constexpr std::array<int, 12> Octave6 = {4186, 4435, 4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902};
int noteHz(int note, int octave) {
    const int d = 1 << (6 - octave);
    return (Octave6[note] + d / 2) / d;
}
std::uint16_t divisorFor(double hz) { return std::uint16_t(Pc::PitClock / hz); }

std::vector<float> render(SquareSynth& synth, std::size_t count) {
    std::vector<float> out(count);
    synth.render(out.data(), count);
    return out;
}

// A steady tone, past its fade-in.
std::vector<float> steadyTone(std::uint16_t divisor, std::size_t count, int rate = Rate) {
    SquareSynth synth(rate);
    synth.setDivisor(divisor);
    render(synth, std::size_t(rate) / 50);
    return render(synth, count);
}

TEST(SquareSynth, PitchIsTheDivisorsToneWithinACent) {
    struct Tone {
        double hz;
        int rate;
    };
    std::vector<Tone> tones = {{55, Rate}, {440, Rate}, {1976, Rate}, {440, 44100}, {1976, 44100}, {55, 96000}};
    for (int octave = 0; octave <= 4; ++octave)
        for (int note = 0; note < 12; ++note) tones.push_back({double(noteHz(note, octave)), Rate});

    for (const Tone& tone : tones) {
        SCOPED_TRACE(testing::Message() << tone.hz << " Hz at " << tone.rate << " Hz");
        const std::uint16_t divisor = divisorFor(tone.hz);
        const std::vector<float> x = steadyTone(divisor, std::size_t(tone.rate) / 4, tone.rate);
        const double measured = Analysis::pitchHz(x, 0, x.size(), tone.rate);
        EXPECT_NEAR(Analysis::cents(measured, Pc::toneHz(divisor)), 0.0, 1.0);
    }
}

TEST(SquareSynth, AliasIsBelowMinus100Decibels) {
    // 1976 Hz is the highest note the demo plays; the others cover the music's range.
    for (double hz : {1976.0, 55.0, 440.0, 587.0, 3951.0, 7902.0}) {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        const std::uint16_t divisor = divisorFor(hz);
        const std::vector<float> x = steadyTone(divisor, 1 << 16);
        EXPECT_LT(Analysis::worstAliasDbc(x, Rate, Pc::toneHz(divisor)), -100.0);
    }
}

TEST(SquareSynth, NoteChangesKeepThePhase) {
    // Switching at any point of the wave, every half-wave lasts between the two notes' half-periods: a
    // phase reset makes runt pulses shorter than both. Crossings read off the samples are good to about
    // 0.1 sample.
    const std::array<std::array<double, 2>, 4> changes = {{{587, 294}, {147, 587}, {440, 466}, {1976, 55}}};
    for (const auto& change : changes) {
        const std::uint16_t a = divisorFor(change[0]), b = divisorFor(change[1]);
        const double halfA = Rate / Pc::toneHz(a) / 2, halfB = Rate / Pc::toneHz(b) / 2;
        for (int eighth = 0; eighth < 8; ++eighth) {
            const auto offset = std::size_t(eighth * halfA / 4);
            SCOPED_TRACE(testing::Message() << change[0] << " -> " << change[1] << " Hz, offset " << offset);
            SquareSynth synth(Rate);
            synth.setDivisor(a);
            std::vector<float> x = render(synth, 2000 + offset);
            synth.setDivisor(b);
            const std::vector<float> after = render(synth, 4000);
            x.insert(x.end(), after.begin(), after.end());

            const std::vector<double> c = Analysis::zeroCrossings(x, 1000, x.size());
            ASSERT_GT(c.size(), 4u);
            for (std::size_t i = 1; i < c.size(); ++i) {
                EXPECT_GT(c[i] - c[i - 1], std::min(halfA, halfB) - 0.2) << "half-wave ending at " << c[i];
                EXPECT_LT(c[i] - c[i - 1], std::max(halfA, halfB) + 0.2) << "half-wave ending at " << c[i];
            }
        }
    }
}

TEST(SquareSynth, RestsAreExactSilenceFromWhereTheyStart) {
    SquareSynth synth(Rate);
    const std::size_t latency = std::size_t(synth.latency());
    EXPECT_TRUE(synth.silent());
    synth.setDivisor(divisorFor(440));
    std::vector<float> x = render(synth, 5000);
    synth.setDivisor(0);
    EXPECT_FALSE(synth.silent());
    const std::vector<float> rest = render(synth, 5000);
    x.insert(x.end(), rest.begin(), rest.end());
    EXPECT_TRUE(synth.silent());

    // The tone starts and the rest begins exactly `latency` samples after they were set.
    EXPECT_TRUE(std::all_of(x.begin(), x.begin() + std::ptrdiff_t(latency), [](float v) { return v == 0.0f; }));
    EXPECT_NE(x[latency + 1], 0.0f);
    EXPECT_NE(x[5000 + latency - 1], 0.0f);
    EXPECT_TRUE(std::all_of(x.begin() + std::ptrdiff_t(5000 + latency), x.end(), [](float v) { return v == 0.0f; }));

    // 16-bit samples of a rest are zeros too, and a tone after the rest has no DC offset over whole periods.
    std::vector<std::int16_t> quiet(2000);
    synth.render(quiet.data(), quiet.size());
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](std::int16_t v) { return v == 0; }));
    synth.setDivisor(divisorFor(1976));
    const std::uint16_t d = divisorFor(1976);
    render(synth, 2000);
    const std::vector<float> tone = render(synth, std::size_t(std::lround(100 * Rate / Pc::toneHz(d))));
    double sum = 0;
    for (float v : tone) sum += v;
    EXPECT_NEAR(sum / double(tone.size()), 0.0, 1e-3);
}

TEST(SquareSynth, LevelIsAboutMinus12DbfsWithFadedEnds) {
    for (double hz : {55.0, 440.0, 1976.0}) {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        const std::vector<float> x = steadyTone(divisorFor(hz), 20000);
        EXPECT_NEAR(Analysis::peakDbfs(x), -12.0, 0.5);
    }

    // The sound rises and falls over a fade instead of jumping: the first and the last 0.2 ms of a 55 Hz
    // note (whose half-waves are 9 ms long) stay far below its plateau.
    SquareSynth synth(Rate);
    const std::size_t latency = std::size_t(synth.latency());
    const std::size_t edge = Rate / 5000;
    synth.setDivisor(divisorFor(55));
    std::vector<float> x = render(synth, 9000);
    synth.setDivisor(0);
    const std::vector<float> rest = render(synth, 2 * latency);
    x.insert(x.end(), rest.begin(), rest.end());
    auto peak = [&](std::size_t from, std::size_t to) {
        float p = 0;
        for (std::size_t i = from; i < to; ++i) p = std::max(p, std::abs(x[i]));
        return p;
    };
    const float plateau = peak(latency + 2000, latency + 8000);
    EXPECT_LT(peak(latency, latency + edge), 0.05f * plateau);
    EXPECT_LT(peak(9000 + latency - edge, 9000 + latency), 0.05f * plateau);
}

}  // namespace
