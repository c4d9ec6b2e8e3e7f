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
// writes to the eventfd `wakeFd`. Every signal whose default action ends the process (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, the user and real-time signals, the limits' SIGXCPU and SIGXFSZ, the
// crashes, ...) writes the restore bytes, puts termios back, drops unread input, then does what it would have
// done; one that is ignored (nohup, a shell's background job) stays ignored. One terminal at a time.
void install(int fd, int wakeFd, const termios& saved);
// Puts back the handlers that were there before (where nobody has changed ours meanwhile).
void remove();

// The bytes an ending signal writes (at most 1024: the colours given back take some 450): `bytes`, or
// `inUpdate` while a synchronized update has been begun and not ended in what the terminal was given
// (setInUpdate). The main thread sets them whenever the terminal's state changes; a handler never sees a
// half-written string.
void setRestore(std::string_view bytes, std::string_view inUpdate);
void setInUpdate(bool inUpdate);

// Held by the thread that installed the handlers while it writes the show and then says (setInUpdate) what
// the terminal has: an ending signal that comes meanwhile is acted on when this goes, so that the restore
// bytes follow the terminal's state exactly.
class WritingShow {
public:
    WritingShow();
    ~WritingShow();
    // An ending signal has come meanwhile: the write may have been cut short by it, anywhere.
    bool signalled() const;
    WritingShow(const WritingShow&) = delete;
    WritingShow& operator=(const WritingShow&) = delete;
};

// Gives the terminal back at once, as an ending signal does before it ends the program: for an ending that
// cannot wait for the main thread (a library about to end the process). Async-signal-safe.
void restoreNow();

// Stops the program, and returns once it is continued; the caller has given the terminal back first.
// `wholeGroup`: the job's whole process group stops, as when the terminal itself sees Ctrl-Z, so that a
// script that runs the program stops too and the shell takes the terminal. Otherwise only this process
// stops (a SIGTSTP already reached whoever it was meant for).
void stopProgram(bool wholeGroup);

}  // namespace Terminal::Signals
