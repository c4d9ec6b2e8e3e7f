// The terminal on standard output as the terminal display drives it: a private descriptor, raw mode, its size,
// the wake-up descriptor; opening it installs the signal handlers (terminal_signals.h).
#pragma once

#include <string>
#include <string_view>

#include <termios.h>

#include "platform/terminal/terminal_modes.h"

namespace Terminal {

class TerminalDevice {
public:
    TerminalDevice() = default;
    TerminalDevice(const TerminalDevice&) = delete;
    TerminalDevice& operator=(const TerminalDevice&) = delete;
    // Closes the descriptors and puts back the signal handlers that were there before. It writes nothing:
    // giving the terminal back is the owner's job (Signals::setRestore says what a signal would write).
    ~TerminalDevice();

    // Opens the terminal that standard output is (its own open file, so that non-blocking I/O on it leaves
    // the shell's descriptors alone; by its name, else as /dev/tty if that is the same terminal), saves its
    // termios, makes the wake-up descriptor and installs the signal handlers. Only one device can be open
    // at a time. False with `why` on failure.
    bool open(std::string& why);

    int fd() const { return fd_; }
    TerminalSize size() const;  // TIOCGWINSZ; zeros when unknown
    // A cell's size in pixels from TIOCGWINSZ's pixel size (many terminals fill it in; tmux passes on the
    // outer terminal's); zeros when the terminal does not say.
    CellPixels cellPixels() const;

    // termios: raw (no echo, no signals from keys, no output processing, VMIN 1) or as saved at open.
    // leaveRaw also drops unread input, so nothing typed for the program reaches the shell. Output::Processed
    // raws only the input: for a terminal that others keep writing lines to (a window's farewell text).
    enum class Output { Raw, Processed };
    bool enterRaw(Output output = Output::Raw);
    void leaveRaw();
    bool raw() const { return raw_; }

    // Writes everything, waiting for the terminal to take it for at most `timeoutMs` of real time (a pty
    // whose reader stopped may say it is writable and still take nothing). False if it did not.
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

private:
    int fd_ = -1;
    int wakeFd_ = -1;
    bool raw_ = false;
    bool handlersInstalled_ = false;
    termios saved_{};
};

// Writes one line to standard error without ever waiting long for it: when standard error is a terminal
// (most likely this same one, which may have stopped reading) through a non-blocking descriptor of its own,
// for a moment at most; otherwise as usual.
void reportOnStandardError(std::string_view line);

}  // namespace Terminal
