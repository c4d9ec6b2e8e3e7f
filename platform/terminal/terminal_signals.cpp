// The signal handlers. A handler touches only what is below (the restore bytes, the terminal's descriptor and
// saved settings, the wake-up descriptor, the flags), through atomics and async-signal-safe calls: write, poll,
// clock_gettime, nanosleep, tcsetattr, tcflush, raise. errno is kept for the code it interrupts.
#include "platform/terminal/terminal_signals.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/terminal_time.h"

namespace Terminal::Signals {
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
Flags signalFlags;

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

// As the main thread gives the terminal back: waiting for one that has stopped reading for a while, by the
// clock (a pty may say it has room and take nothing), never for ever.
void restoreFromSignal() {
    const int fd = state.fd.load();
    if (fd < 0) return;
    const int i = state.current.load(std::memory_order_acquire);
    const char* p = state.restore[i].data();
    std::size_t n = state.restoreLength[i].load();
    const std::int64_t end = nowMs() + GiveBackWaitMs;
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= std::size_t(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && errno == EAGAIN && nowMs() < end) {
            pollfd out{fd, POLLOUT, 0};
            poll(&out, 1, 10);
            const timespec pause{0, 2'000'000};
            nanosleep(&pause, nullptr);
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
    for (std::size_t i = 0; i < NoticedSignals.size(); ++i) sigaction(NoticedSignals[i], &noticed, &previousNoticed[i]);
}

void removeHandlers() {
    for (std::size_t i = 0; i < EndingSignals.size(); ++i) sigaction(EndingSignals[i], &previousEnding[i], nullptr);
    for (std::size_t i = 0; i < NoticedSignals.size(); ++i) sigaction(NoticedSignals[i], &previousNoticed[i], nullptr);
}

}  // namespace

Flags& flags() { return signalFlags; }

void install(int fd, int wakeFd, const termios& saved) {
    state.saved = saved;
    state.restoreLength[0] = state.restoreLength[1] = 0;
    state.wakeFd = wakeFd;
    state.fd = fd;
    signalFlags.suspend = signalFlags.resized = signalFlags.resumed = false;
    installHandlers();
}

void remove() {
    removeHandlers();
    state.fd = -1;
    state.wakeFd = -1;
}

void setRestore(std::string_view bytes) {
    const int next = 1 - state.current.load();
    const std::size_t n = std::min(bytes.size(), state.restore[next].size());
    std::memcpy(state.restore[next].data(), bytes.data(), n);
    state.restoreLength[next] = n;
    state.current.store(next, std::memory_order_release);
}

void stopProgram(bool wholeGroup) {
    struct sigaction standard {
    }, ours{};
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

}  // namespace Terminal::Signals
