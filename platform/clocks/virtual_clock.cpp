// The virtual clock's one move.
#include "platform/clocks/virtual_clock.h"

#include <algorithm>

#include "platform/music_queue.h"

namespace Platform {

bool VirtualClock::moveOn(std::uint64_t limit) {
    const std::uint64_t now = MusicQueue::now();
    const std::uint64_t toChange = MusicQueue::ticksToNextChange();
    const std::uint64_t change = toChange == MusicQueue::Never ? MusicQueue::Never : now + toChange;
    if (change == MusicQueue::Never && limit == MusicQueue::Never) return false;
    MusicQueue::advanceTicks(std::max(std::min(change, limit), now) - now);
    return true;
}

}  // namespace Platform
