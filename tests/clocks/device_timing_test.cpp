// The line through a sound device's callbacks: it finds the device's own pace through the scheduler's scatter
// and places its samples on it, starts from the nominal pace, starts anew after a pause, and takes no wild
// pace for the device's.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clocks/device_timing.h"

namespace {

constexpr int Rate = 48000, Buffer = 512;
constexpr double NominalNs = 1e9 / Rate;

TEST(DeviceTiming, FindsTheDevicesPaceThroughTheScatterOfItsCallbacks) {
    const struct {
        const char* what;
        double pace;     // the device's ns per sample against the nominal
        double scatter;  // each callback up to this many ns early or late
    } cases[] = {
        {"on time", 1.0, 0},
        {"5% fast, as SDL's dummy driver", 0.95, 0},
        {"5% fast, scattered by 0.5 ms", 0.95, 5e5},
        {"0.3% slow, scattered by 2 ms", 1.003, 2e6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Platform::DeviceTiming timing(Rate, Buffer);
        const double start = 5e12;
        const auto truth = [&](double sample) { return start + sample * NominalNs * c.pace; };
        std::uint32_t noise = 12345;
        for (int k = 0; k < 400; ++k) {
            noise = noise * 1664525u + 1013904223u;
            const double scatter = c.scatter * (double(noise >> 8) / double(1u << 24) * 2 - 1);
            const std::uint64_t sample = std::uint64_t(k) * Buffer;
            timing.callback(sample, std::int64_t(truth(double(sample)) + scatter));
        }
        const Platform::DeviceTiming::Line line = timing.line();
        ASSERT_TRUE(line.valid);
        EXPECT_NEAR(line.nsPerSample / (NominalNs * c.pace), 1.0, 1e-3);
        // The next buffer's samples, where the device asks for them and where they are heard.
        const double next = 400.0 * Buffer;
        EXPECT_NEAR(line.askedNs(next), truth(next), 0.1e6 + c.scatter / 4);
        EXPECT_NEAR(line.heardNs(next + 100), truth(next + 100 + Buffer), 0.1e6 + c.scatter / 4);
    }
}

TEST(DeviceTiming, StartsFromTheNominalPaceStartsAnewAfterAPauseAndTakesNoWildPace) {
    Platform::DeviceTiming timing(Rate, Buffer);
    EXPECT_FALSE(timing.line().valid);
    timing.callback(0, 1'000'000'000);
    EXPECT_DOUBLE_EQ(timing.line().askedNs(Rate), 2e9);  // a second of samples, a second later
    for (std::uint64_t k = 1; k < 50; ++k)
        timing.callback(k * Buffer, 1'000'000'000 + std::int64_t(k * Buffer * 20000));
    EXPECT_NEAR(timing.line().nsPerSample, 20000, 1e-6);  // 4% slow: the device's pace

    // Paused for a minute: the samples stood still while the time went on.
    timing.reset();
    timing.callback(50 * Buffer, 61'000'000'000);
    EXPECT_DOUBLE_EQ(timing.line().askedNs(50.0 * Buffer), 61e9);
    EXPECT_DOUBLE_EQ(timing.line().nsPerSample, NominalNs);

    // Callbacks twice as far apart as their samples last: not a device's pace, whatever it is.
    for (std::uint64_t k = 51; k < 100; ++k)
        timing.callback(k * Buffer, 61'000'000'000 + std::int64_t((k - 50) * Buffer * 2 * NominalNs));
    EXPECT_NEAR(timing.line().nsPerSample, NominalNs * (1 + Platform::DeviceTiming::MaxPaceError), 1e-6);
}

}  // namespace
