// The virtual clock's one move, and where such a clock moves to.
#include "platform/clocks/virtual_clock.h"

#include <algorithm>

#include "platform/music_queue.h"

namespace Platform {

// Turns the player's distance to its next change into an absolute tick, capped by the caller's
// limit, and moves the virtual clock's player there by the difference.
std::optional<std::uint64_t> nextMove(const MusicQueue& player, std::uint64_t limit) {
    const std::uint64_t now = player.now();
    const std::uint64_t toChange = player.ticksToNextChange();
    const std::uint64_t change = toChange == MusicQueue::Never ? MusicQueue::Never : now + toChange;
    if (change == MusicQueue::Never && limit == MusicQueue::Never) return std::nullopt;
    // At tick 100, a change 20 away and limit 110 give 110; limit 90 gives 100, so moveOn's
    // unsigned subtraction cannot wrap.
    return std::max(std::min(change, limit), now);
}

bool VirtualClock::moveOn(std::uint64_t limit) {
    if (!player_) return false;
    const std::optional<std::uint64_t> tick = nextMove(*player_, limit);
    if (!tick) return false;
    player_->advanceTicks(*tick - player_->now());
    return true;
}

}  // namespace Platform
