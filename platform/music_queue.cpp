// The note queue, the player and the play event.
#include "platform/music_queue.h"

#include <algorithm>

namespace Platform {

MusicQueue::MusicQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

// Under lock_. Returns true when the event was raised.
bool MusicQueue::takeNext() {
    if (count_ == 0) {
        active_ = false;
        remaining_ = 0;
        divisor_ = 0;
        return false;
    }
    bool raised = false;
    if (count_ == threshold_ && eventState_.load() != EventState::Off) {
        if (!pending_.exchange(true)) raisedAt_.store(now_);
        if (observer_) observer_->eventRaised(now_);
        raised = true;
    }
    const Entry entry = ring_[static_cast<std::size_t>(head_)];
    head_ = (head_ + 1) % Capacity;
    --count_;
    active_ = true;
    remaining_ = entry.ticks;
    divisor_ = entry.divisor;
    if (observer_) observer_->noteStarted(now_, entry);
    return raised;
}

// Under lock_. Returns true when the main thread must be woken: the event was raised, or playMusic waits
// for the queue and an entry was taken (a place freed, or the player fell idle).
bool MusicQueue::advance(std::uint64_t ticks) {
    bool wake = false;
    while (ticks > 0) {
        if (!active_) {
            now_ += ticks;
            break;
        }
        const std::uint64_t step = std::min<std::uint64_t>(ticks, remaining_);
        now_ += step;
        remaining_ -= static_cast<std::uint32_t>(step);
        ticks -= step;
        while (active_ && remaining_ == 0) {
            wake |= takeNext();
            wake |= mainWaitsForQueue_.load();
        }
    }
    return wake;
}

MusicQueue::Sounding MusicQueue::advanceTicks(std::uint64_t ticks) {
    bool wake;
    Sounding sounding;
    {
        std::lock_guard guard(lock_);
        wake = advance(ticks);
        sounding = active_ ? Sounding{divisor_, remaining_} : Sounding{0, Never};
    }
    if (wake) wakeIfAway();
    return sounding;
}

std::uint64_t MusicQueue::ticksToNextChange() const {
    std::lock_guard guard(lock_);
    return active_ ? remaining_ : Never;
}

// The event is raised as an entry is taken while noteCount equals the threshold: after the one that sounds
// and the count - threshold after it.
std::uint64_t MusicQueue::ticksToRaise() const {
    if (!active_ || eventState_.load() == EventState::Off || count_ < threshold_) return Never;
    std::uint64_t ticks = remaining_;
    for (int i = 0; i < count_ - threshold_; ++i) ticks += ring_[static_cast<std::size_t>((head_ + i) % Capacity)].ticks;
    return ticks;
}

std::uint64_t MusicQueue::ticksToNextWake() const {
    std::lock_guard guard(lock_);
    if (active_ && mainWaitsForQueue_.load()) return remaining_;
    return ticksToRaise();
}

std::uint64_t MusicQueue::ticksToHold() const {
    std::lock_guard guard(lock_);
    if (!active_ || mainWaitsForQueue_.load()) return Never;
    const bool serving = pending_.load() || eventState_.load() == EventState::Held;
    if (serving && count_ == 0) return remaining_ > 0 ? remaining_ - 1 : 0;
    return ticksToRaise();
}

std::uint64_t MusicQueue::now() const {
    std::lock_guard sleeping(sleeperLock_);
    if (sleeper_) sleeper_->catchUp();
    std::lock_guard guard(lock_);
    return now_;
}

void MusicQueue::setSleeper(Sleeper* sleeper) {
    std::lock_guard sleeping(sleeperLock_);
    sleeper_ = sleeper;
}

void MusicQueue::setHandler(int threshold, PlayHandler handler) {
    {
        std::lock_guard guard(lock_);
        threshold_ = threshold;
    }
    handler_ = std::move(handler);
}

std::size_t MusicQueue::enqueue(std::span<const Entry> entries) {
    std::lock_guard sleeping(sleeperLock_);
    if (sleeper_) sleeper_->catchUp();
    std::size_t queued = 0;
    bool raised = false, started = false;
    {
        std::lock_guard guard(lock_);
        for (; queued < entries.size() && count_ < Capacity; ++queued) {
            ring_[static_cast<std::size_t>((head_ + count_) % Capacity)] = entries[queued];
            ++count_;
        }
        if (!active_ && count_ > 0) {
            raised = takeNext();
            started = true;
        }
    }
    if (started && sleeper_) sleeper_->playerStarted();
    if (raised) wakeIfAway();
    return queued;
}

bool MusicQueue::queueFull() const {
    std::lock_guard guard(lock_);
    return count_ == Capacity;
}

bool MusicQueue::playerIdle() const {
    std::lock_guard guard(lock_);
    return !active_ && count_ == 0;
}

void MusicQueue::checkEvents() {
    if (!dispatchEnabled_ || eventState_.load() != EventState::On || !pending_.load()) return;
    servedTick_ = raisedAt_.load();  // before the bit clears: a raise after it starts a new pending tick
    pending_ = false;
    eventState_ = EventState::Held;
    handler_();
    if (eventState_.load() == EventState::Held) eventState_ = EventState::On;
}

void MusicQueue::dropQueue() {
    dispatchEnabled_ = false;
    eventState_ = EventState::Off;  // nothing played after this (a loop's hold) raises it
    std::lock_guard guard(lock_);
    count_ = 0;
    active_ = false;
    remaining_ = 0;
    divisor_ = 0;
}

void MusicQueue::setObserver(Observer* observer) {
    std::lock_guard guard(lock_);
    observer_ = observer;
}

}  // namespace Platform
