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

}  // namespace

Machine::Machine(Display& shownOn, Clock& drivenBy)
    : music([shown = &shownOn] { shown->wake(); }), display(shownOn), clock(drivenBy) {}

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
    if (!display.waitUntil(done, clock)) end();  // nothing can ever happen again
}

void Machine::end() {
    // Silence first, then the display and keyboard go back, and only then the clock stops: a sound device
    // that has stalled must never keep the terminal from its user, however long it takes to let go.
    music.dropQueue();
    screen.restoreDisplay();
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

int runProgram(Display& display, Clock& clock, const ProgramEntry& entry) {
    Machine machine(display, clock);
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

}  // namespace Platform
