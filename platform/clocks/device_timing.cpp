// The line through a sound device's callbacks.
#include "platform/clocks/device_timing.h"

#include <algorithm>

namespace Platform {

DeviceTiming::DeviceTiming(int rate, int bufferSamples)
    : nominalNsPerSample_(1e9 / double(rate)), bufferSamples_(bufferSamples) {}

void DeviceTiming::callback(std::uint64_t samplesBefore, std::int64_t ns) {
    points_[next_] = {samplesBefore, ns};
    next_ = (next_ + 1) % Window;
    count_ = std::min(count_ + 1, Window);
    // Least squares of time on samples, in values relative to the latest callback (small and exact enough).
    const Point& latest = points_[(next_ + Window - 1) % Window];
    double meanX = 0, meanY = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        const Point& p = points_[(next_ + Window - 1 - i) % Window];
        meanX += double(std::int64_t(p.sample - latest.sample));
        meanY += double(p.ns - latest.ns);
    }
    meanX /= double(count_);
    meanY /= double(count_);
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        const Point& p = points_[(next_ + Window - 1 - i) % Window];
        const double x = double(std::int64_t(p.sample - latest.sample)) - meanX;
        sxx += x * x;
        sxy += x * (double(p.ns - latest.ns) - meanY);
    }
    double slope = sxx > 0 ? sxy / sxx : nominalNsPerSample_;
    slope = std::clamp(slope, nominalNsPerSample_ * (1 - MaxPaceError), nominalNsPerSample_ * (1 + MaxPaceError));
    // The line passes through the mean point; its time at the latest callback's count:
    line_ = {true, latest.sample, double(latest.ns) + meanY - meanX * slope, slope, bufferSamples_};
}

}  // namespace Platform
