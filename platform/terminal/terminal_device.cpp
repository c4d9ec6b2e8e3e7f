// The terminal device and the signal handlers. The handlers only touch what is in SignalState, through
// async-signal-safe calls: write, poll, tcsetattr, tcflush, raise.
#include "platform/terminal/terminal_device.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Terminal {

namespace {

// What a signal handler may read. The restore bytes are double-buffered: the main thread fills the buffer
// that is not current, then makes it current, so a handler never sees a half-written string.
struct SignalState {
    std::atomic<int> fd{-1};
    std::atomic<int> wakeFd{-1};
    termios saved{};
    std::array<std::array<char, 256>, 2> restore{};
    std::array<std::atomic<std::size_t>, 2> restoreLength{};
    std::atomic<int> current{0};
};

SignalState state;
SignalFlags signalFlags;

// Signals that end the program: the terminal is given back, then the signal does what it would have done.
constexpr std::array<int, 8> EndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
// Signals the main thread acts on: suspend, window size, continue.
constexpr std::array<int, 3> NoticedSignals = {SIGTSTP, SIGWINCH, SIGCONT};

std::array<struct sigaction, EndingSignals.size()> previousEnding{};
std::array<struct sigaction, NoticedSignals.size()> previousNoticed{};

void wakeFromAnywhere() {
    const int fd = state.wakeFd.load();
    if (fd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(fd, &one, sizeof one);
}

void restoreFromSignal() {
    const int fd = state.fd.load();
    if (fd < 0) return;
    const int i = state.current.load(std::memory_order_acquire);
    const char* p = state.restore[i].data();
    std::size_t n = state.restoreLength[i].load();
    for (int waits = 0; n > 0 && waits < 10;) {
        const ssize_t w = write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= std::size_t(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && errno == EAGAIN) {
            pollfd out{fd, POLLOUT, 0};
            poll(&out, 1, 20);
            ++waits;
        } else {
            break;
        }
    }
    tcsetattr(fd, TCSANOW, &state.saved);
    tcflush(fd, TCIFLUSH);
}

void onEndingSignal(int signal) {
    restoreFromSignal();
    // Installed with SA_RESETHAND | SA_NODEFER: the default action is back and not blocked, so this ends
    // (or dumps core) right here, with the status a parent expects for this signal.
    raise(signal);
}

void onNoticedSignal(int signal) {
    const int savedErrno = errno;
    if (signal == SIGTSTP) signalFlags.suspend = true;
    if (signal == SIGWINCH) signalFlags.resized = true;
    if (signal == SIGCONT) signalFlags.resumed = true;
    wakeFromAnywhere();
    errno = savedErrno;
}

void installHandlers() {
    struct sigaction ending {};
    ending.sa_handler = onEndingSignal;
    sigemptyset(&ending.sa_mask);
    ending.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (std::size_t i = 0; i < EndingSignals.size(); ++i) sigaction(EndingSignals[i], &ending, &previousEnding[i]);

    struct sigaction noticed {};
    noticed.sa_handler = onNoticedSignal;
    sigemptyset(&noticed.sa_mask);
    noticed.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < NoticedSignals.size(); ++i)
        sigaction(NoticedSignals[i], &noticed, &previousNoticed[i]);
}

void removeHandlers() {
    for (std::size_t i = 0; i < EndingSignals.size(); ++i) sigaction(EndingSignals[i], &previousEnding[i], nullptr);
    for (std::size_t i = 0; i < NoticedSignals.size(); ++i)
        sigaction(NoticedSignals[i], &previousNoticed[i], nullptr);
}

int openTerminal(const char* name) { return ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }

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
        removeHandlers();
        state.fd = -1;
        state.wakeFd = -1;
    }
    if (fd_ >= 0) close(fd_);
    if (wakeFd_ >= 0) close(wakeFd_);
}

bool TerminalDevice::open(std::string& why) {
    if (state.fd.load() >= 0) {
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
    state.saved = saved_;
    state.restoreLength[0] = state.restoreLength[1] = 0;
    state.wakeFd = wakeFd_;
    state.fd = fd_;
    signalFlags.suspend = signalFlags.resized = signalFlags.resumed = false;
    installHandlers();
    handlersInstalled_ = true;
    return true;
}

TerminalSize TerminalDevice::size() const {
    winsize w{};
    if (ioctl(fd_, TIOCGWINSZ, &w) != 0) return {};
    return {w.ws_row, w.ws_col};
}

bool TerminalDevice::enterRaw() {
    termios t = saved_;
    t.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | PARMRK);
    t.c_oflag &= ~tcflag_t(OPOST);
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

void TerminalDevice::setRestore(std::string_view bytes) {
    const int next = 1 - state.current.load();
    const std::size_t n = std::min(bytes.size(), state.restore[next].size());
    std::memcpy(state.restore[next].data(), bytes.data(), n);
    state.restoreLength[next] = n;
    state.current.store(next, std::memory_order_release);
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

bool TerminalDevice::writeAll(std::string_view bytes, int timeoutMs) {
    int waited = 0;
    while (!bytes.empty()) {
        const long w = writeSome(bytes);
        if (w < 0) return false;
        bytes.remove_prefix(std::size_t(w));
        if (bytes.empty()) break;
        if (waited >= timeoutMs) return false;
        pollfd out{fd_, POLLOUT, 0};
        poll(&out, 1, 10);
        waited += 10;
    }
    return true;
}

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

SignalFlags& TerminalDevice::flags() { return signalFlags; }

void TerminalDevice::stopProgram(bool wholeGroup) {
    struct sigaction standard {}, ours{};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGTSTP, &standard, &ours);
    sigset_t tstp, previousMask;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, &previousMask);
    // The program stops here until SIGCONT. In an orphaned process group (no shell with job control above
    // it) the kernel drops the signal instead, and the show simply goes on.
    if (wholeGroup) kill(0, SIGTSTP);
    else raise(SIGTSTP);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace Terminal
