// Running the demo's entry under the platform, and the error path every service shares.
#pragma once

#include <string_view>

namespace Platform {

class Backend;

// Runs `entry` with `backend` as the display, clock and keyboard, from a fresh program start (screen,
// music queue, keyboard). Returns the exit status once the program has ended through endProgram or the
// error path. Not re-entrant; a later call starts a new program.
int runProgram(Backend& backend, void (*entry)());

// The error path of every service given a value it cannot serve: on a new line "Illegal function call in
// WHERE", an empty line, "Hit any key to return to system", a wait for a fresh key (none when there is no
// keyboard), then the program ends with status 0 as endProgram ends it.
[[noreturn]] void illegalFunctionCall(std::string_view where);

// The installed backend; only platform code calls it.
Backend& backend();

}  // namespace Platform
