// The virtual clock: time moves only when a wait moves it, straight to the next thing that happens, so a whole
// show runs in milliseconds and the same way every time. Tests and recordings run on it.
#pragma once

#include "platform/clock.h"

namespace Platform {

class VirtualClock final : public Clock {
public:
    void start() override {}
    void stop() override {}
    std::string describe() const override { return "virtual clock"; }
    bool passesByItself() const override { return false; }
    bool moveOn(std::uint64_t limit) override;
};

}  // namespace Platform
