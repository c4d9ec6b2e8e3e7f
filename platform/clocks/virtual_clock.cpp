// The virtual clock's one move, and where such a clock moves to.
#include "platform/clocks/virtual_clock.h"

#include <algorithm>

#include "platform/music_queue.h"

namespace Platform {

std::optional<std::uint64_t> nextMove(std::uint64_t limit) {
    const std::uint64_t now = MusicQueue::now();
    const std::uint64_t toChange = MusicQueue::ticksToNextChange();
    const std::uint64_t change = toChange == MusicQueue::Never ? MusicQueue::Never : now + toChange;
    if (change == MusicQueue::Never && limit == MusicQueue::Never) return std::nullopt;
    return std::max(std::min(change, limit), now);
}

bool VirtualClock::moveOn(std::uint64_t limit) {
    const std::optional<std::uint64_t> tick = nextMove(limit);
    if (!tick) return false;
    MusicQueue::advanceTicks(*tick - MusicQueue::now());
    return true;
}

}  // namespace Platform
