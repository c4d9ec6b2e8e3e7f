// Running a program on a backend, and the error path.
#include "platform/program.h"

#include <cassert>
#include <string>

#include "platform/backend.h"
#include "platform/music_queue.h"
#include "platform/platform_internal.h"
#include "platform/text_screen.h"

namespace Platform {
namespace {

Backend* installed = nullptr;
bool inErrorPath = false;

}  // namespace

Backend& backend() {
    assert(installed != nullptr);
    return *installed;
}

int runProgram(Backend& b, void (*entry)()) {
    installed = &b;
    inErrorPath = false;
    TextScreen::resetScreen();
    MusicQueue::resetMusic();
    Keyboard::resetKeyboard();
    int status = 0;
    try {
        b.start();
        entry();
        endProgram();  // an entry that returns ends like one that calls endProgram
    } catch (const ProgramExit& exit) {
        status = exit.status;
    }
    installed = nullptr;
    return status;
}

void illegalFunctionCall(std::string_view where) {
    if (inErrorPath) endProgram();  // a failure while reporting one: just end
    inErrorPath = true;
    MusicQueue::dropQueue();
    TextScreen::startNewLine();
    printLine("Illegal function call in " + std::string(where));
    printLine("");
    printLine("Hit any key to return to system");
    if (backend().hasKeyboard()) {
        backend().present(TextScreen::screenView());
        const std::uint64_t start = Keyboard::keyDownCount();
        backend().waitUntil([start] { return Keyboard::keyDownCount() != start; });
    }
    endProgram();
}

}  // namespace Platform
