// Background music: the note queue, the player and the play event.
//
// The demo calls the services below on the main thread. The player is a deterministic state machine that
// advances by player ticks (2048 / 1193180 s); the program's clock drives it through MusicQueue::advanceTicks
// from one thread at a time: an audio callback, a timer thread, or the main thread itself while it waits on a
// virtual clock. The main thread and the driving thread share the queue and the player (under one lock), the
// event's state and pending bit, the tick of the last raise and whether playMusic waits (atomics), and the
// observer; everything else here is the main thread's.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/pc/pit.h"

using PlayHandler = void (*)();

// Registers `handler` for the play event, raised when the player takes an entry while noteCount equals
// `threshold` (1..32). Start-up, before enablePlayEvent.
void setPlayHandler(int threshold, PlayHandler handler);
// Turns the play event on.
void enablePlayEvent();
// Parses `text` as a music string and queues its notes; starts the player if it is idle. Waits only while
// the queue is full (or, in foreground mode, until the music has played). An unknown command or a value
// out of range takes the error path.
void playMusic(std::string_view text);
// A dispatch point: if the event is pending and not held, clears the bit and runs the handler with the
// event held; a raise meanwhile sets the bit again.
void checkEvents();

namespace MusicQueue {

inline constexpr int Capacity = 38;
using Pc::PitClock;
using Pc::toneHz;
using Pc::TicksDivisor;
inline constexpr std::uint64_t Never = std::numeric_limits<std::uint64_t>::max();

// One queue entry: its length in ticks and its tone as a PIT divisor (0 = rest).
struct Entry {
    std::uint16_t ticks;
    std::uint16_t divisor;
};

// ---- The clock side: called by the one thread that drives the player. ----

// What sounds from now on, and for how many ticks nothing can change it: only a playMusic that starts an idle
// player, or the queue dropped at the program's end, changes it sooner.
struct Sounding {
    std::uint16_t divisor;            // 0 = silence
    std::uint64_t ticksToNextChange;  // Never when the player is idle
};

// Advances the player by `ticks` ticks, taking entries as they are used up and raising the event, and says
// what sounds after them. One lock for all of it.
Sounding advanceTicks(std::uint64_t ticks);
// Ticks until the current entry is used up (the next moment anything can happen); Never when idle.
std::uint64_t ticksToNextChange();
// The tone sounding now (0 = silence).
std::uint16_t currentDivisor();
// Ticks since the program started.
std::uint64_t now();

// ---- Observation, for tests and the capture tool. ----

int noteCount();
bool eventPending();
struct Observer {
    virtual ~Observer() = default;
    // An entry starts at tick `tick` (the player's own count, 0 = program start). Player thread, under the
    // queue's lock: keep it short.
    virtual void noteStarted(std::uint64_t tick, Entry entry) {
        (void)tick;
        (void)entry;
    }
    // The event was raised at `tick` (pending bit set, or set again).
    virtual void eventRaised(std::uint64_t tick) { (void)tick; }
};
void setObserver(Observer* observer);
// The tick at which the event now being served was raised (valid inside the handler).
std::uint64_t servedEventTick();

// Program start: empty queue, idle player at tick 0, event off with no handler, default settings.
void resetMusic();

}  // namespace MusicQueue
