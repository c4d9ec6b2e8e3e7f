// The note queue, the player and the play event.
#include "platform/music_queue.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/display.h"
#include "platform/music_string.h"
#include "platform/platform_internal.h"
#include "platform/program.h"

namespace MusicQueue {
namespace {

enum class EventState { Off, On, Held };

// Everything the player thread touches, under `lock`.
struct Player {
    std::array<Entry, Capacity> ring{};
    int head = 0;
    int count = 0;  // noteCount: entries waiting, not counting the one that sounds
    bool active = false;
    std::uint32_t remaining = 0;
    std::uint16_t divisor = 0;
    std::uint64_t now = 0;
    int threshold = 1;
    Observer* observer = nullptr;
};

std::mutex lock;
Player player;
std::atomic<EventState> eventState{EventState::Off};
std::atomic<bool> pending{false};
std::atomic<std::uint64_t> raisedAt{0};
std::atomic<bool> mainWaitsForQueue{false};  // playMusic waits for a place or for the end of the music

// Main thread only.
PlayHandler handler = nullptr;
MusicSettings settings;
bool dispatchEnabled = true;
std::uint64_t servedTick = 0;

// Under `lock`. Returns true when the event was raised.
bool takeNext() {
    if (player.count == 0) {
        player.active = false;
        player.remaining = 0;
        player.divisor = 0;
        return false;
    }
    bool raised = false;
    if (player.count == player.threshold && eventState.load() != EventState::Off) {
        if (!pending.exchange(true)) raisedAt.store(player.now);
        if (player.observer) player.observer->eventRaised(player.now);
        raised = true;
    }
    const Entry entry = player.ring[player.head];
    player.head = (player.head + 1) % Capacity;
    --player.count;
    player.active = true;
    player.remaining = entry.ticks;
    player.divisor = entry.divisor;
    if (player.observer) player.observer->noteStarted(player.now, entry);
    return raised;
}

// Under `lock`. Returns true when the main thread must be woken: the event was raised, or playMusic waits
// for the queue and an entry was taken (a place freed, or the player fell idle).
bool advance(std::uint64_t ticks) {
    bool wake = false;
    while (ticks > 0) {
        if (!player.active) {
            player.now += ticks;
            break;
        }
        const std::uint64_t step = std::min<std::uint64_t>(ticks, player.remaining);
        player.now += step;
        player.remaining -= static_cast<std::uint32_t>(step);
        ticks -= step;
        while (player.active && player.remaining == 0) {
            wake |= takeNext();
            wake |= mainWaitsForQueue.load();
        }
    }
    return wake;
}

bool queueFull() {
    std::lock_guard guard(lock);
    return player.count == Capacity;
}

bool playerIdle() {
    std::lock_guard guard(lock);
    return !player.active && player.count == 0;
}

}  // namespace

Sounding advanceTicks(std::uint64_t ticks) {
    bool wake;
    Sounding sounding;
    {
        std::lock_guard guard(lock);
        wake = advance(ticks);
        sounding = player.active ? Sounding{player.divisor, player.remaining} : Sounding{0, Never};
    }
    if (wake) Platform::display().wake();
    return sounding;
}

std::uint64_t ticksToNextChange() {
    std::lock_guard guard(lock);
    return player.active ? player.remaining : Never;
}

std::uint16_t currentDivisor() {
    std::lock_guard guard(lock);
    return player.active ? player.divisor : 0;
}

std::uint64_t now() {
    std::lock_guard guard(lock);
    return player.now;
}

int noteCount() {
    std::lock_guard guard(lock);
    return player.count;
}

bool eventPending() { return pending.load(); }

void setObserver(Observer* observer) {
    std::lock_guard guard(lock);
    player.observer = observer;
}

std::uint64_t servedEventTick() { return servedTick; }

void resetMusic() {
    {
        std::lock_guard guard(lock);
        Observer* observer = player.observer;
        player = Player{};
        player.observer = observer;
    }
    eventState = EventState::Off;
    pending = false;
    raisedAt = 0;
    mainWaitsForQueue = false;
    handler = nullptr;
    settings = MusicSettings{};
    dispatchEnabled = true;
    servedTick = 0;
}

// endProgram and the error path: no more dispatch, nothing left to play.
void dropQueue() {
    dispatchEnabled = false;
    std::lock_guard guard(lock);
    player.count = 0;
    player.active = false;
    player.remaining = 0;
    player.divisor = 0;
}

}  // namespace MusicQueue

using namespace MusicQueue;

void setPlayHandler(int threshold, PlayHandler playHandler) {
    if (threshold < 1 || threshold > 32 || playHandler == nullptr) {
        Platform::illegalFunctionCall("setPlayHandler (" + std::to_string(threshold) + ")");
    }
    {
        std::lock_guard guard(lock);
        player.threshold = threshold;
    }
    handler = playHandler;
}

void enablePlayEvent() {
    if (handler == nullptr) Platform::illegalFunctionCall("enablePlayEvent: no handler set");
    eventState = EventState::On;
}

void playMusic(std::string_view text) {
    ParsedMusic parsed = parseMusic(text, settings);
    if (!parsed.error.empty()) {
        Platform::illegalFunctionCall("playMusic (\"" + std::string(text) + "\"): " + parsed.error);
    }
    settings = parsed.settings;
    // Entries go in under one lock as far as they fit, so that the player never takes part of a string for
    // all of it (a step's first note taken alone would count as the last one queued).
    std::size_t next = 0;
    bool raised = false;
    for (;;) {
        {
            std::lock_guard guard(lock);
            for (; next < parsed.entries.size() && player.count < Capacity; ++next) {
                player.ring[(player.head + player.count) % Capacity] = parsed.entries[next];
                ++player.count;
            }
            if (!player.active && player.count > 0) raised |= takeNext();
        }
        if (next == parsed.entries.size()) break;
        mainWaitsForQueue = true;
        Platform::waitFor([] { return !queueFull(); });
        mainWaitsForQueue = false;
    }
    if (raised) Platform::display().wake();
    if (!settings.background) {
        mainWaitsForQueue = true;
        Platform::waitFor([] { return playerIdle(); });
        mainWaitsForQueue = false;
    }
}

void checkEvents() {
    if (!dispatchEnabled || eventState.load() != EventState::On || !pending.load()) return;
    servedTick = raisedAt.load();  // before the bit clears: a raise after it starts a new pending tick
    pending = false;
    eventState = EventState::Held;
    handler();
    if (eventState.load() == EventState::Held) eventState = EventState::On;
}

bool MusicQueue::eventReady() { return pending.load() && eventState.load() != EventState::Off; }
