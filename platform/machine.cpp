// Running a program on a machine: its waits, its ending, and the error path.
#include "platform/machine.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/display.h"

namespace Platform {
namespace {

// Thrown by Machine::end on the main thread and caught by runProgram: the program has ended.
struct ProgramExit {
    int status;
};

// The longest a changed screen waits for its sound: more than any device's buffers, and short enough that
// a clock's wrong guess never holds the keys up for long.
constexpr auto MaxHold = std::chrono::milliseconds(200);

// A show ended by a key leaves a blank screen (restoreDisplay clears the 50 rows); the farewell leaves text.
bool hasText(const Pc::ScreenSnapshot& screen) {
    for (int n = 0; n < screen.rows * Pc::Columns; ++n) {
        const std::uint8_t c = screen.cells[std::size_t(2 * n)];
        if (c != ' ' && c != 0) return true;
    }
    return false;
}

}  // namespace

Machine::Machine(Display& shownOn, Clock& drivenBy)
    : music([shown = &shownOn] { shown->wake(); }), display(shownOn), clock(drivenBy) {}

Machine::Machine(Display& shownOn, Clock& drivenBy, Loop& loop) : Machine(shownOn, drivenBy) { loop_ = &loop; }

// A screen drawn for the play event of tick E is shown when the sound of tick E is heard: a clock that
// renders ahead of what is heard (the audio device) would otherwise show each frame early, by however far
// into its buffer the tick fell. The next step is already queued, so the sound never waits for this.
void Machine::holdUntilHeard() {
    const std::optional<std::chrono::steady_clock::time_point> heard = clock.heardAt(music.servedEventTick());
    if (!heard) return;
    const auto now = std::chrono::steady_clock::now();
    if (*heard > now) std::this_thread::sleep_until(std::min(*heard, now + MaxHold));
}

// The machine, not the display, decides when the screen has changed, and when it is shown.
void Machine::showIfChanged() {
    if (shownAny_ && screen.generation() == shownGeneration_) return;
    holdUntilHeard();
    shownGeneration_ = screen.generation();
    shownAny_ = true;
    display.show(screen.current());
}

void Machine::waitFor(const std::function<bool()>& done) {
    showIfChanged();
    if (display.waitUntil(done, clock)) return;
    stuck_ = true;  // nothing can ever happen again
    end();
}

// The farewell shown, then a rest of LoopHoldTicks played: every clock ends it on time and wakes the wait,
// the virtual one by moving to its end. True when it was held to its end; false at once for a screen
// without text (a key ended the show), or when a key that reads something ended the hold.
bool Machine::holdFarewell() {
    if (!hasText(screen.current())) return false;
    const QueueEntry rest[] = {{LoopHoldTicks, 0}};
    music.setMainWaits(true);  // the rest's end wakes the wait
    music.enqueue(rest);
    for (;;) {
        const std::uint64_t keys = keyboard.keyDownCount();
        waitFor([this, keys] { return music.playerIdle() || keyboard.keyDownCount() != keys; });
        if (!keyboard.readKey().empty()) return false;  // Shift alone, say, goes on holding
        if (music.playerIdle()) return true;
    }
}

void Machine::end() {
    // Silence first, then the display and keyboard go back, and only then the clock stops: a sound device
    // that has stalled must never keep the terminal from its user, however long it takes to let go.
    music.dropQueue();
    screen.restoreDisplay();
    if (loop_ && !ending_) {
        ending_ = true;
        ++loop_->done_;
        loop_->again_ = false;  // a wait that fails in the hold ends the program, and the loop with it
        const bool held = !inErrorPath_ && !stuck_ && holdFarewell();
        music.dropQueue();
        loop_->again_ = held && (loop_->runs_ == 0 || loop_->done_ < loop_->runs_);
        if (loop_->again_) {
            // The display keeps the farewell, in a copy that outlives this machine, until the next run shows
            // its own screen.
            loop_->farewell_ = screen.current();
            display.show(loop_->farewell_);
            clock.stop();
            throw ProgramExit{0};
        }
    }
    display.giveBack(screen.current());
    clock.stop();
    // A script can tell a show from a program that could only say why it could not run one.
    throw ProgramExit{inErrorPath_ ? 1 : 0};
}

void Machine::illegalFunctionCall(std::string_view where, std::string_view advice) {
    if (inErrorPath_) end();  // a failure while reporting one: just end (with status 1 all the same)
    inErrorPath_ = true;
    music.dropQueue();
    screen.startNewLine();
    screen.printLine("Illegal function call in " + std::string(where));
    screen.printLine("");
    screen.printLine("Hit any key to return to system");
    if (!advice.empty()) {
        screen.printLine("");
        for (std::size_t start = 0; start <= advice.size();) {
            const std::size_t end = std::min(advice.find('\n', start), advice.size());
            screen.printLine(advice.substr(start, end - start));
            start = end + 1;
        }
    }
    if (display.hasKeyboard()) {
        const std::uint64_t start = keyboard.keyDownCount();
        waitFor([this, start] { return keyboard.keyDownCount() != start; });
    }
    end();
}

namespace {

int run(Machine& machine, Display& display, Clock& clock, const ProgramEntry& entry) {
    try {
        clock.start(machine.music);
        display.start(machine.keyboard, machine.music);
        entry(machine);
        machine.end();  // an entry that returns ends like one that calls endProgram
    } catch (const ProgramExit& exit) {
        return exit.status;
    } catch (...) {
        clock.stop();  // the player goes with the machine: nothing may drive it any more
        throw;
    }
}

}  // namespace

int runProgram(Display& display, Clock& clock, const ProgramEntry& entry) {
    Machine machine(display, clock);
    return run(machine, display, clock, entry);
}

int runProgram(Display& display, Clock& clock, const ProgramEntry& entry, Loop& loop) {
    Machine machine(display, clock, loop);
    return run(machine, display, clock, entry);
}

}  // namespace Platform
