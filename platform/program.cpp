// Running a program on a display and a clock: its waits, its ending, and the error path.
#include "platform/program.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/music_queue.h"
#include "platform/platform_internal.h"
#include "platform/text_screen.h"

namespace Platform {
namespace {

Display* installedDisplay = nullptr;
Clock* installedClock = nullptr;
bool inErrorPath = false;  // the program ends with status 1 once it has taken the error path
bool shownAny = false;
std::uint64_t shownGeneration = 0;

// The longest a changed screen waits for its sound: more than any device's buffers, and short enough that
// a clock's wrong guess never holds the keys up for long.
constexpr auto MaxHold = std::chrono::milliseconds(200);

// A screen drawn for the play event of tick E is shown when the sound of tick E is heard: a clock that
// renders ahead of what is heard (the audio device) would otherwise show each frame early, by however far
// into its buffer the tick fell. The next step is already queued, so the sound never waits for this.
void holdUntilHeard() {
    const std::optional<std::chrono::steady_clock::time_point> heard = clock().heardAt(MusicQueue::servedEventTick());
    if (!heard) return;
    const auto now = std::chrono::steady_clock::now();
    if (*heard > now) std::this_thread::sleep_until(std::min(*heard, now + MaxHold));
}

// The platform, not the display, decides when the screen has changed, and when it is shown.
void showIfChanged() {
    if (shownAny && TextScreen::generation() == shownGeneration) return;
    holdUntilHeard();
    shownGeneration = TextScreen::generation();
    shownAny = true;
    display().show(TextScreen::current());
}

}  // namespace

Display& display() {
    assert(installedDisplay != nullptr);
    return *installedDisplay;
}

Clock& clock() {
    assert(installedClock != nullptr);
    return *installedClock;
}

void waitFor(const std::function<bool()>& done) {
    showIfChanged();
    if (!display().waitUntil(done, clock())) endProgram();  // nothing can ever happen again
}

int runProgram(Display& d, Clock& c, void (*entry)()) {
    installedDisplay = &d;
    installedClock = &c;
    inErrorPath = false;
    shownAny = false;
    TextScreen::resetScreen();
    MusicQueue::resetMusic();
    Keyboard::resetKeyboard();
    int status = 0;
    try {
        c.start();
        d.start();
        entry();
        endProgram();  // an entry that returns ends like one that calls endProgram
    } catch (const ProgramExit& exit) {
        status = exit.status;
    }
    installedDisplay = nullptr;
    installedClock = nullptr;
    return status;
}

void illegalFunctionCall(std::string_view where) {
    if (inErrorPath) endProgram();  // a failure while reporting one: just end (with status 1 all the same)
    inErrorPath = true;
    MusicQueue::dropQueue();
    TextScreen::startNewLine();
    printLine("Illegal function call in " + std::string(where));
    printLine("");
    printLine("Hit any key to return to system");
    if (display().hasKeyboard()) {
        const std::uint64_t start = Keyboard::keyDownCount();
        waitFor([start] { return Keyboard::keyDownCount() != start; });
    }
    endProgram();
}

}  // namespace Platform

void waitKeyOrEvent() {
    // Even when the event is already pending the display is handed the screen and takes in what input has
    // come: a machine too slow for the music must still show its frames and see its keys.
    const std::uint64_t start = Keyboard::keyDownCount();
    Platform::waitFor([start] { return MusicQueue::eventReady() || Keyboard::keyDownCount() != start; });
}

void endProgram() {
    // Silence first, then the display and keyboard go back, and only then the clock stops: a sound device
    // that has stalled must never keep the terminal from its user, however long it takes to let go.
    MusicQueue::dropQueue();
    restoreDisplay();
    Platform::display().giveBack(TextScreen::current());
    Platform::clock().stop();
    // A script can tell a show from a program that could only say why it could not run one.
    throw Platform::ProgramExit{Platform::inErrorPath ? 1 : 0};
}
