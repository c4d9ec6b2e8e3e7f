// Background music: music strings, the note queue, the player, the play event; the keyboard buffer; the
// waits; endProgram.
//
// The demo calls the services below on the main thread. The player is a deterministic state machine that
// advances by player ticks (2048 / 1193180 s); a clock source, owned by the backend, drives it through
// MusicQueue::advanceTicks from exactly one thread at a time: an audio callback, a timer thread or the
// main thread itself (virtual clock). Queue and pending bit are the only state the two sides share.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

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
// Returns when a key goes down (modifiers too; keys already buffered do not count) or the event is raised;
// at once if it is pending. Before waiting, the backend is asked to show the screen if it changed.
void waitKeyOrEvent();
// Never waits: "" when the buffer is empty, else the oldest key, removed: one character, or a zero byte
// and the scan code for keys without a character.
std::string readKey();
// No more dispatch; queue dropped, sound off, clock and keyboard given back, display restored; exit 0.
[[noreturn]] void endProgram();

namespace MusicQueue {

inline constexpr int Capacity = 38;
inline constexpr std::uint32_t PitClock = 1193180;  // Hz
inline constexpr std::uint32_t TicksDivisor = 2048; // PIT periods per player tick
inline constexpr std::uint64_t Never = std::numeric_limits<std::uint64_t>::max();

// One queue entry: its length in ticks and its tone as a PIT divisor (0 = rest).
struct Entry {
    std::uint16_t ticks;
    std::uint16_t divisor;
};

inline double toneHz(std::uint16_t divisor) { return divisor == 0 ? 0.0 : double(PitClock) / divisor; }

// ---- The clock side: called by the one thread that drives the player. ----

// Advances the player by `ticks` ticks, taking entries as they are used up and raising the event.
void advanceTicks(std::uint64_t ticks);
// Ticks until the current entry is used up (the next moment anything can happen); Never when idle.
std::uint64_t ticksToNextChange();
// The tone sounding now (0 = silence): for the synthesizer.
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
    virtual void noteStarted(std::uint64_t tick, Entry entry) { (void)tick; (void)entry; }
    // The event was raised at `tick` (pending bit set, or set again).
    virtual void eventRaised(std::uint64_t tick) { (void)tick; }
};
void setObserver(Observer* observer);
// The tick at which the event now being served was raised (valid inside the handler).
std::uint64_t servedEventTick();

// Program start: empty queue, idle player at tick 0, event off with no handler, default settings.
void resetMusic();

}  // namespace MusicQueue

namespace Keyboard {

// A key went down. `key` is what readKey will give for it: one character, or "\0" and a scan code; empty
// for a key that reads nothing (Shift, Ctrl or Alt alone). Any thread; the caller wakes the main thread's
// wait if it is not the main thread.
void keyDown(std::string_view key);
// Counts every keyDown: a wait ends when it changes.
std::uint64_t keyDownCount();
// Program start: empty buffer, no read hook.
void resetKeyboard();
// Tests: called on the main thread after every readKey that gave a key, to let time pass while it is read.
void setReadHook(void (*hook)());

}  // namespace Keyboard
