// Running the demo's entry on a display and a clock; the waits, the program's ending and the error path that
// every service shares.
#pragma once

#include <string_view>

namespace Platform {

class Clock;
class Display;

// Runs `entry` on `display` and `clock`, chosen apart by the caller, from a fresh program start (screen,
// music queue, keyboard). Returns the exit status once the program has ended through endProgram or the
// error path. The terminal's and the window's waits block, so they need a clock whose time passes by itself;
// the headless display runs with either kind. Not re-entrant; a later call starts a new program.
int runProgram(Display& display, Clock& clock, void (*entry)());

// The error path of every service given a value it cannot serve: on a new line "Illegal function call in
// WHERE", an empty line, "Hit any key to return to system", a wait for a fresh key (none when there is no
// keyboard), then the program ends as endProgram ends it, but with status 1: nothing was shown.
[[noreturn]] void illegalFunctionCall(std::string_view where);

}  // namespace Platform

// Returns when a key goes down (modifiers too; keys already buffered do not count) or the event is raised;
// at once if it is pending. The screen is shown first if it changed.
void waitKeyOrEvent();
// No more dispatch; queue dropped, sound off, display restored, display and keyboard given back, then the
// clock stopped; exit status 0 (1 after the error path).
[[noreturn]] void endProgram();
