// The terminal device: opening the terminal of standard output, raw mode, its size, reads and writes.
#include "platform/terminal/terminal_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/terminal/terminal_signals.h"
#include "platform/terminal/terminal_time.h"

namespace Terminal {

namespace {

bool deviceOpen = false;  // the signal handlers, one set for the process, serve one terminal

int openTerminal(const char* name) { return ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }

// Writes all of `bytes` to the non-blocking `fd` within `timeoutMs`.
bool writeWithin(int fd, std::string_view bytes, int timeoutMs) {
    const std::int64_t end = nowMs() + timeoutMs;
    while (!bytes.empty()) {
        const ssize_t w = write(fd, bytes.data(), bytes.size());
        if (w > 0) {
            bytes.remove_prefix(std::size_t(w));
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;  // gone
        const std::int64_t left = end - nowMs();
        if (left <= 0) return false;
        pollfd out{fd, POLLOUT, 0};
        // A pty's POLLOUT does not promise room: after one that was wrong, wait a little all the same.
        if (poll(&out, 1, int(std::min<std::int64_t>(left, 10))) > 0)
            usleep(useconds_t(std::min<std::int64_t>(left, 2)) * 1000);
    }
    return true;
}

// Is the terminal opened through /dev/tty the one standard output is? fstat cannot tell: it describes the
// /dev/tty node itself. TIOCGDEV names the device behind either descriptor.
bool isOutputTerminal(int devTty) {
#ifdef TIOCGDEV
    unsigned int behind = 0, output = 0;
    if (ioctl(devTty, TIOCGDEV, &behind) == 0 && ioctl(STDOUT_FILENO, TIOCGDEV, &output) == 0) return behind == output;
#endif
    // /dev/tty is the controlling terminal; standard output is that one when it belongs to our session.
    const pid_t session = tcgetsid(STDOUT_FILENO);
    return session != -1 && session == getsid(0);
}

// The terminal that standard output is, opened anew: by its name, else as /dev/tty. After su the
// terminal's own node belongs to the first user and does not open, while /dev/tty does; it is taken only
// when it is that same terminal (a program whose output goes to another terminal must not draw on this one).
int openOutputTerminal(std::string& name, std::string& why) {
    const char* named = ttyname(STDOUT_FILENO);
    int namedErrno = 0;
    if (named) {
        name = named;
        const int fd = openTerminal(named);
        if (fd >= 0) return fd;
        namedErrno = errno;
    }
    const int fd = openTerminal("/dev/tty");
    if (fd >= 0 && isOutputTerminal(fd)) {
        name = "/dev/tty";
        return fd;
    }
    const int ttyErrno = errno;
    if (fd >= 0) close(fd);
    if (named) why = "cannot open " + name + ": " + std::strerror(namedErrno);
    else if (fd >= 0) why = "/dev/tty is not the terminal of standard output";
    else why = std::string("cannot open /dev/tty: ") + std::strerror(ttyErrno);
    return -1;
}

}  // namespace

TerminalDevice::~TerminalDevice() {
    if (handlersInstalled_) {
        Signals::remove();
        deviceOpen = false;
    }
    if (fd_ >= 0) close(fd_);
    if (wakeFd_ >= 0) close(wakeFd_);
}

bool TerminalDevice::open(std::string& why) {
    if (deviceOpen) {
        why = "the terminal is open already";
        return false;
    }
    std::string name;
    fd_ = openOutputTerminal(name, why);
    if (fd_ < 0) return false;
    if (tcgetattr(fd_, &saved_) != 0) {
        why = "cannot read the settings of " + name + ": " + std::strerror(errno);
        return false;
    }
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        why = std::string("cannot make a wake-up descriptor: ") + std::strerror(errno);
        return false;
    }
    Signals::install(fd_, wakeFd_, saved_);
    deviceOpen = true;
    handlersInstalled_ = true;
    return true;
}

TerminalSize TerminalDevice::size() const {
    winsize w{};
    if (ioctl(fd_, TIOCGWINSZ, &w) != 0) return {};
    return {w.ws_row, w.ws_col};
}

CellPixels TerminalDevice::cellPixels() const {
    winsize w{};
    if (ioctl(fd_, TIOCGWINSZ, &w) != 0 || w.ws_row == 0 || w.ws_col == 0) return {};
    // Some terminals count their border in: whole cells are what the rows and columns take.
    return {w.ws_xpixel / w.ws_col, w.ws_ypixel / w.ws_row};
}

bool TerminalDevice::enterRaw(Output output) {
    termios t = saved_;
    t.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | PARMRK);
    if (output == Output::Raw) t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    t.c_cflag |= CS8;
    // VMIN 1 rather than 0: a shell that inherits VMIN 0 from a killed program reads nothing and exits.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return false;
    raw_ = true;
    return true;
}

void TerminalDevice::leaveRaw() {
    tcsetattr(fd_, TCSANOW, &saved_);
    tcflush(fd_, TCIFLUSH);
    raw_ = false;
}

long TerminalDevice::writeSome(std::string_view bytes) {
    for (;;) {
        const ssize_t w = write(fd_, bytes.data(), bytes.size());
        if (w >= 0) return long(w);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

bool TerminalDevice::writeAll(std::string_view bytes, int timeoutMs) { return writeWithin(fd_, bytes, timeoutMs); }

long TerminalDevice::readSome(std::string& out) {
    char buffer[4096];
    for (;;) {
        const ssize_t r = read(fd_, buffer, sizeof buffer);
        if (r > 0) {
            out.append(buffer, std::size_t(r));
            return long(r);
        }
        if (r == 0) return -1;  // hung up
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

void TerminalDevice::wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(wakeFd_, &one, sizeof one);
}

void TerminalDevice::clearWake() const {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t ignored = read(wakeFd_, &count, sizeof count);
}

void reportOnStandardError(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fflush(stderr);
    if (isatty(STDERR_FILENO)) {
        // Its own open file: non-blocking here leaves the shell's descriptor as it is.
        const int fd = ::open("/proc/self/fd/2", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            writeWithin(fd, text, 200);
            close(fd);
            return;
        }
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace Terminal
