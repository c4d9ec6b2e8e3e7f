// When a sound device plays each sample, estimated from when its callbacks come. A callback asks for the
// samples that follow those it had; it comes when the device has room for them, so its time against the
// count of samples before it lies on a line whose slope is the device's own pace (which may be a few percent
// off its nominal rate) and is scattered by the scheduler. The line through the latest callbacks, by least
// squares, places every sample; the sample asked for is heard once the buffer queued ahead of it has played.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Platform {

class DeviceTiming {
public:
    // A callback's time on the steady clock in ns, against the count of samples before it.
    struct Line {
        bool valid = false;
        std::uint64_t sample = 0;  // the latest callback's count
        double ns = 0;             // the line's time there
        double nsPerSample = 0;
        int bufferSamples = 0;
        // When the device asks for sample `s` (a fraction, or one before the latest callback, as well).
        double askedNs(double s) const { return ns + (s - double(sample)) * nsPerSample; }
        // When sample `s` is heard: once the buffer queued ahead of it has played.
        double heardNs(double s) const { return askedNs(s + double(bufferSamples)); }
    };

    // `rate` and `bufferSamples` as the device has them.
    DeviceTiming(int rate, int bufferSamples);

    // The device called back at steady time `ns` for the samples from `samplesBefore` on.
    void callback(std::uint64_t samplesBefore, std::int64_t ns);
    // Forgets the callbacks so far: the device was paused, and the samples' line starts anew.
    void reset() { count_ = 0; }

    // The line through the latest callbacks; not valid before the first.
    Line line() const { return line_; }

    // The callbacks a line is drawn through: about 1.4 s of 512-sample buffers at 48 kHz.
    static constexpr std::size_t Window = 128;
    // How far the measured pace may be from the nominal one: further is taken as scatter, not pace.
    static constexpr double MaxPaceError = 0.1;

private:
    struct Point {
        std::uint64_t sample;
        std::int64_t ns;
    };
    const double nominalNsPerSample_;
    const int bufferSamples_;
    std::array<Point, Window> points_{};
    std::size_t next_ = 0, count_ = 0;
    Line line_;
};

}  // namespace Platform
