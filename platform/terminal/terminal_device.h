// The terminal on standard output as the backend drives it: a private descriptor, raw mode, its size, the
// wake-up descriptor, and the signal handlers that give the terminal back however the program ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include <termios.h>

namespace Terminal {

struct TerminalSize {
    int rows = 0;
    int columns = 0;
    bool operator==(const TerminalSize&) const = default;
};

// What the signal handlers have noticed for the main thread; each flag is cleared by whoever acts on it.
struct SignalFlags {
    std::atomic<bool> suspend{false};  // SIGTSTP: give the terminal back and stop
    std::atomic<bool> resized{false};  // SIGWINCH
    std::atomic<bool> resumed{false};  // SIGCONT
};

class TerminalDevice {
public:
    TerminalDevice() = default;
    TerminalDevice(const TerminalDevice&) = delete;
    TerminalDevice& operator=(const TerminalDevice&) = delete;
    // Closes the descriptors and puts back the signal handlers that were there before. It writes nothing:
    // giving the terminal back is the owner's job (setRestore says what a signal would write).
    ~TerminalDevice();

    // Opens the terminal that standard output is (its own open file, so that non-blocking I/O on it leaves
    // the shell's descriptors alone; by its name, else as /dev/tty if that is the same terminal), saves its
    // termios, makes the wake-up descriptor and installs the signal handlers. Only one device can be open
    // at a time. False with `why` on failure.
    bool open(std::string& why);

    int fd() const { return fd_; }
    TerminalSize size() const;  // TIOCGWINSZ; zeros when unknown

    // termios: raw (no echo, no signals from keys, no output processing, VMIN 1) or as saved at open.
    // leaveRaw also drops unread input, so nothing typed for the program reaches the shell.
    bool enterRaw();
    void leaveRaw();
    bool raw() const { return raw_; }

    // The bytes a signal handler writes before it ends or stops the program (at most 255), and whether it
    // also puts termios back. The main thread calls this whenever the terminal's state changes.
    void setRestore(std::string_view bytes);

    // Writes everything, waiting for the terminal to take it for at most `timeoutMs`. False if it did not.
    bool writeAll(std::string_view bytes, int timeoutMs);
    // One non-blocking write; returns bytes written, 0 when the terminal takes nothing now, -1 when it is
    // gone.
    long writeSome(std::string_view bytes);
    // One non-blocking read into `out`; returns bytes read, 0 when there is nothing, -1 when it is gone.
    long readSome(std::string& out);

    // The wake-up descriptor: readable after wake(). wake() is safe from any thread or signal handler.
    int wakeFd() const { return wakeFd_; }
    void wake() const;
    void clearWake() const;

    static SignalFlags& flags();

    // Stops the program, and returns once it is continued; the caller has given the terminal back first.
    // `wholeGroup`: the job's whole process group stops, as when the terminal itself sees Ctrl-Z, so that a
    // script that runs the program stops too and the shell takes the terminal. Otherwise only this
    // process stops (a SIGTSTP already reached whoever it was meant for).
    static void stopProgram(bool wholeGroup);

private:
    int fd_ = -1;
    int wakeFd_ = -1;
    bool raw_ = false;
    bool handlersInstalled_ = false;
    termios saved_{};
};

}  // namespace Terminal
