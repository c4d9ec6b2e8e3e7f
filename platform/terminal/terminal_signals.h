// The signal handlers that give the terminal back however the program ends, and the flags through which the
// signals the program acts on reach the main thread.
#pragma once

#include <atomic>
#include <string_view>

#include <termios.h>

namespace Terminal::Signals {

// What the handlers have noticed for the main thread; each flag is cleared by whoever acts on it.
struct Flags {
    std::atomic<bool> suspend{false};  // SIGTSTP: give the terminal back and stop
    std::atomic<bool> resized{false};  // SIGWINCH
    std::atomic<bool> resumed{false};  // SIGCONT
};
Flags& flags();

// Installs the handlers for the terminal open on `fd`, whose settings to put back are `saved`; a noticed signal
// writes to the eventfd `wakeFd`. The signals that end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT and the
// crashes) write the restore bytes, put termios back, drop unread input, then do what they would have done.
// One terminal at a time.
void install(int fd, int wakeFd, const termios& saved);
// Puts back the handlers that were there before.
void remove();

// The bytes an ending signal writes (at most 255). The main thread sets them whenever the terminal's state
// changes; a handler never sees a half-written string.
void setRestore(std::string_view bytes);

// Stops the program, and returns once it is continued; the caller has given the terminal back first.
// `wholeGroup`: the job's whole process group stops, as when the terminal itself sees Ctrl-Z, so that a
// script that runs the program stops too and the shell takes the terminal. Otherwise only this process
// stops (a SIGTSTP already reached whoever it was meant for).
void stopProgram(bool wholeGroup);

}  // namespace Terminal::Signals
