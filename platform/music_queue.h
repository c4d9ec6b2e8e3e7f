// Background music of the machine: the note queue, the player and the play event.
//
// The player is a deterministic state machine that advances by player ticks (2048 / 1193180 s); the
// program's clock drives it through advanceTicks from one thread at a time: an audio callback, a timer
// thread, or the main thread itself while it waits on a virtual clock. The main thread and the driving thread
// share the queue and the player (under one lock), the event's state and pending bit, the tick of the last
// raise and whether playMusic waits (atomics), and the observer; everything else here is the main thread's.
// The services in platform/services.h (playMusic, checkEvents, ...) are what the demo calls; they use this.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <span>
#include <thread>

#include "platform/music_string.h"
#include "platform/pc/pit.h"

namespace Platform {

// The handler of the play event, run by checkEvents on the main thread.
using PlayHandler = std::function<void()>;

class MusicQueue {
public:
    static constexpr int Capacity = 38;
    static constexpr std::uint32_t PitClock = Pc::PitClock;
    static constexpr std::uint32_t TicksDivisor = Pc::TicksDivisor;
    static constexpr std::uint64_t Never = std::numeric_limits<std::uint64_t>::max();
    using Entry = QueueEntry;

    // Program start, on the program's main thread: empty queue, idle player at tick 0, event off with no
    // handler, default settings. `wake` ends the main thread's wait; the player calls it from the clock's
    // thread when it raised the event or took an entry while playMusic waits (on the main thread itself,
    // inside playMusic or a wait's telling, there is no wait to end).
    explicit MusicQueue(std::function<void()> wake);
    MusicQueue(const MusicQueue&) = delete;
    MusicQueue& operator=(const MusicQueue&) = delete;

    // ---- The clock side: called by the one thread that drives the player. ----

    // What sounds from now on, and for how many ticks nothing can change it: only an enqueue that starts an
    // idle player, or the queue dropped at the program's end, changes it sooner.
    struct Sounding {
        std::uint16_t divisor;            // 0 = silence
        std::uint64_t ticksToNextChange;  // Never when the player is idle
    };
    // Advances the player by `ticks` ticks, taking entries as they are used up and raising the event, and says
    // what sounds after them. One lock for all of it.
    Sounding advanceTicks(std::uint64_t ticks);
    // Ticks until the current entry is used up (the next moment anything can happen); Never when idle.
    std::uint64_t ticksToNextChange() const;
    // Ticks until the next change that the main thread must be woken for: the one that raises the event (as
    // the queue stands now), or any while playMusic waits for the queue; Never when none will come unless
    // the main thread queues more (it catches the player up before it does).
    std::uint64_t ticksToNextWake() const;
    // Ticks a clock that the main thread's waits drive may tell the player of before the main thread must act:
    // up to the event's raise (the main thread must see it), and, while the event waits to be served or is
    // served with nothing queued after the entry that sounds, up to the tick before that entry ends (the
    // handler queues the next step there; told on, the player would fall idle and start the step late). A
    // main thread that comes late to serve the event then finds the music where it left it, and no step is
    // late for it. Never when nothing holds it back: idle, or while playMusic waits.
    std::uint64_t ticksToHold() const;
    // Ticks since the program started (a sleeping clock is asked to tell the ticks that have passed first).
    std::uint64_t now() const;

    // A clock that tells the player of the ticks only now and then (the silent timer, which sleeps from one
    // change to the next, or is told by the main thread's waits): what happens between two tellings the
    // player works out exactly when told, but an entry queued must find the player where it stands at the
    // moment it is queued (an entry that starts an idle player starts then, and how many wait decides when
    // the event is raised), so the ticks up to that moment are asked for first; and once an entry has
    // started the idle player, the player has a change to wake for again.
    class Sleeper {
    public:
        virtual ~Sleeper() = default;
        // Tells the player (advanceTicks) of every tick that has passed by now. From the thread that asks,
        // with none of the player's locks held.
        virtual void catchUp() = 0;
        // An entry has just started the idle player (the main thread, inside playMusic).
        virtual void playerStarted() = 0;
    };
    // The clock's start (and resume) sets it, its pause and stop set nullptr, before it stops driving: once
    // this returns, no call to the one before is under way or will come.
    void setSleeper(Sleeper* sleeper);
    // Ends the main thread's wait, as a raise does: a clock that the waits drive has started driving (from
    // another thread), and the wait must learn when to wake.
    void wakeMain() { wakeIfAway(); }
    // Held while a clock that the main thread's waits drive tells the player of the ticks from the main thread
    // (a wait's telling, or a service's catching up): no wait of the main thread's is under way to be ended
    // then, and none is woken for what it is told. Elsewhere (another thread, or a page's event on its only
    // thread, while its program waits) every raise wakes the wait.
    class ToldByMain {
    public:
        explicit ToldByMain(MusicQueue& player) : player_(player), was_(player.toldByMain_) {
            if (std::this_thread::get_id() == player_.mainThread_) player_.toldByMain_ = true;
        }
        ~ToldByMain() {
            if (std::this_thread::get_id() == player_.mainThread_) player_.toldByMain_ = was_;
        }
        ToldByMain(const ToldByMain&) = delete;
        ToldByMain& operator=(const ToldByMain&) = delete;

    private:
        MusicQueue& player_;
        const bool was_;
    };

    // ---- The main thread's side, for the services. ----

    // The handler for the event, raised when the player takes an entry while noteCount equals `threshold`
    // (1..32).
    void setHandler(int threshold, PlayHandler handler);
    bool hasHandler() const { return static_cast<bool>(handler_); }
    void enableEvent() { eventState_ = EventState::On; }
    // The music string settings, kept from one playMusic to the next.
    const MusicSettings& settings() const { return settings_; }
    void setSettings(const MusicSettings& settings) { settings_ = settings; }
    // Queues `entries` from the front as far as they fit, under one lock, so that the player never takes part
    // of a string for all of it (a step's first note taken alone would count as the last one queued); starts
    // an idle player. Returns how many were queued.
    std::size_t enqueue(std::span<const Entry> entries);
    bool queueFull() const;
    bool playerIdle() const;
    // playMusic waits for a place in the queue or for the end of the music: every entry taken wakes it.
    void setMainWaits(bool waits) { mainWaitsForQueue_ = waits; }
    // A dispatch point: if the event is pending and not held, clears the bit and runs the handler with the
    // event held; a raise meanwhile sets the bit again.
    void checkEvents();
    // The event is pending and not off: a wait for it is over.
    bool eventReady() const { return pending_.load() && eventState_.load() != EventState::Off; }
    // endProgram and the error path: dispatch and the event off, queue emptied, player silent.
    void dropQueue();
    // The tick at which the event now being served was raised (valid inside the handler).
    std::uint64_t servedEventTick() const { return servedTick_; }

    // ---- Observation, for the capture tool and tests. ----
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

private:
    friend struct MusicQueueTestPeer;  // noteCount, the pending bit, the tone sounding now
    enum class EventState { Off, On, Held };

    bool takeNext();
    bool advance(std::uint64_t ticks);
    std::uint64_t ticksToRaise() const;  // under lock_

    std::function<void()> wake_;
    // The thread that built the queue, the program's main thread: the player wakes only waits it does not
    // run itself (every wait looks whether it is done before it blocks).
    const std::thread::id mainThread_ = std::this_thread::get_id();
    bool toldByMain_ = false;  // main thread only: see ToldByMain
    void wakeIfAway() const {
        if (std::this_thread::get_id() != mainThread_ || !toldByMain_) wake_();
    }

    // Taken before lock_, and held while the sleeper is called.
    mutable std::mutex sleeperLock_;
    Sleeper* sleeper_ = nullptr;

    // Everything the player thread touches, under lock_.
    mutable std::mutex lock_;
    std::array<Entry, Capacity> ring_{};
    int head_ = 0;
    int count_ = 0;  // noteCount: entries waiting, not counting the one that sounds
    bool active_ = false;
    std::uint32_t remaining_ = 0;
    std::uint16_t divisor_ = 0;
    std::uint64_t now_ = 0;
    int threshold_ = 1;
    Observer* observer_ = nullptr;

    std::atomic<EventState> eventState_{EventState::Off};
    std::atomic<bool> pending_{false};
    std::atomic<std::uint64_t> raisedAt_{0};
    std::atomic<bool> mainWaitsForQueue_{false};

    // Main thread only.
    PlayHandler handler_;
    MusicSettings settings_;
    bool dispatchEnabled_ = true;
    std::uint64_t servedTick_ = 0;
};

}  // namespace Platform
