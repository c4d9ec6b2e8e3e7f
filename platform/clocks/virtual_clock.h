// The virtual clock: time moves only when a wait moves it, straight to the next thing that happens, so a whole
// show runs in milliseconds and the same way every time. Tests and recordings run on it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock.h"

namespace Platform {

class MusicQueue;

// Where a clock that does not pass by itself moves `player` to next: its next change or `limit`, whichever
// comes first (never before now); nullopt when neither will ever come. The virtual and the recording clocks
// both move there.
std::optional<std::uint64_t> nextMove(const MusicQueue& player, std::uint64_t limit);

class VirtualClock final : public Clock {
public:
    void start(MusicQueue& player) override { player_ = &player; }
    void stop() override {}
    std::string describe() const override { return "virtual clock"; }
    bool passesByItself() const override { return false; }
    bool moveOn(std::uint64_t limit) override;

private:
    MusicQueue* player_ = nullptr;
};

}  // namespace Platform
