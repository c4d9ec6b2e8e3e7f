// The machine the demo runs on, built by runProgram from a display and a clock and handed to the program's
// entry: the text screen, the music queue with its play event, the keyboard, and the waits, the ending and the
// error path that every service shares. The demo calls it through the services (platform/services.h);
// backends only feed it (time through the clock, keys through the display) and show it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/music_queue.h"
#include "platform/text_screen.h"

namespace Platform {

class Clock;
class Display;

class Machine {
public:
    // A fresh program start on `display` and `clock` (both outlive the machine): the player wakes the
    // display's waits.
    Machine(Display& display, Clock& clock);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    TextScreen screen;
    MusicQueue music;
    Keyboard keyboard;
    Display& display;
    Clock& clock;

    // Every wait of the program: shows the screen if it changed, then blocks until done() holds; ends the
    // program when nothing can ever make it hold.
    void waitFor(const std::function<bool()>& done);
    // endProgram: no more dispatch; queue dropped, sound off, display restored, display and keyboard given
    // back, then the clock stopped; the program ends with status 0 (1 after the error path).
    [[noreturn]] void end();
    // The error path of every service given a value it cannot serve: on a new line "Illegal function call in
    // WHERE", an empty line, "Hit any key to return to system", a wait for a fresh key (none when there is no
    // keyboard), then the program ends as end() ends it, but with status 1: nothing was shown. `advice`, when
    // there is any, is what the user can do about it: its lines follow the prompt after an empty line, so that
    // they are read before the key.
    [[noreturn]] void illegalFunctionCall(std::string_view where, std::string_view advice = {});

private:
    void showIfChanged();
    void holdUntilHeard();

    bool inErrorPath_ = false;  // the program ends with status 1 once it has taken the error path
    bool shownAny_ = false;
    std::uint64_t shownGeneration_ = 0;
};

// The program's entry: start-up, then its main loop, until it ends through endProgram or the error path (an
// entry that returns ends as endProgram ends it).
using ProgramEntry = std::function<void(Machine&)>;

// Builds a machine on `display` and `clock`, chosen apart by the caller, starts both, and runs `entry` on it.
// Returns the exit status once the program has ended. The terminal's and the window's waits block, so they
// need a clock whose time passes by itself; the headless display runs with either kind. Each call is a new
// program on a new machine.
int runProgram(Display& display, Clock& clock, const ProgramEntry& entry);

}  // namespace Platform
