// The signal handlers. A handler touches only what is below (the restore bytes, the terminal's descriptor and
// saved settings, the wake-up descriptor, the flags), through atomics and async-signal-safe calls: write, poll,
// clock_gettime, nanosleep, tcsetattr, tcflush, sigaction, raise, gettid, tgkill. errno is kept for the code
// it interrupts.
//
// An ending signal gives the terminal back on the thread that installed the handlers (the one that writes the
// show), between two of its writes: a signal interrupts a write to a terminal part-way, and the restore bytes
// must follow what the terminal has then (the end of a synchronized update that is open, and no other). One
// that reaches another thread is passed on to that one; one that comes while it writes waits for the write's
// end. A fault (a crash that the program itself caused, not a signal sent to it) is acted on at once where it
// happens: returning would only repeat it.
#include "platform/terminal/terminal_signals.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/terminal_time.h"

namespace Terminal::Signals {
namespace {

// What a signal handler may read. The restore bytes are double-buffered: the main thread fills the buffer
// that is not current, then makes it current, so a handler never sees a half-written string. Each buffer
// holds both forms: outside and inside a synchronized update.
struct SignalState {
    std::atomic<int> fd{-1};
    std::atomic<int> wakeFd{-1};
    termios saved{};
    std::array<std::array<std::array<char, 1024>, 2>, 2> restore{};
    std::array<std::array<std::atomic<std::size_t>, 2>, 2> restoreLength{};
    std::atomic<int> current{0};
    std::atomic<bool> inUpdate{false};
    std::atomic<pid_t> writer{0};      // the thread that installed the handlers, and writes the show
    std::atomic<bool> writing{false};  // ...and is writing it now
    std::atomic<int> deferred{0};      // the ending signal that came meanwhile
};

SignalState state;
Flags signalFlags;

// Signals whose default action ends the process: the terminal is given back, then the signal does what it
// would have done. The real-time signals are added when the handlers are installed (SIGRTMIN is not a
// constant).
constexpr std::array EndingSignals = {SIGINT,   SIGTERM, SIGHUP,  SIGQUIT,   SIGSEGV, SIGABRT, SIGBUS,
                                      SIGFPE,   SIGILL,  SIGTRAP, SIGSYS,    SIGPIPE, SIGALRM, SIGUSR1,
                                      SIGUSR2,  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
                                      SIGSTKFLT
#endif
};
// Signals the main thread acts on: suspend, window size, continue.
constexpr std::array<int, 3> NoticedSignals = {SIGTSTP, SIGWINCH, SIGCONT};

// Every ending signal, with what was there before ours; `ours` when ours went in.
struct Taken {
    int signal = 0;
    bool ours = false;
    struct sigaction previous {};
};
std::array<Taken, EndingSignals.size() + 64> taken{};
std::size_t takenCount = 0;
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
    const int form = state.inUpdate.load() ? 1 : 0;
    const char* p = state.restore[i][form].data();
    std::size_t n = state.restoreLength[i][form].load();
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

bool isFault(int signal, const siginfo_t* info) {
    const bool faultSignal = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL ||
                             signal == SIGTRAP || signal == SIGSYS;
    return faultSignal && info && info->si_code > 0;  // raised by the kernel for what the thread did
}

pid_t threadId() { return pid_t(syscall(SYS_gettid)); }

// Gives the terminal back, then lets `signal` do what it would have done: its default action, not blocked, so
// the program ends (or dumps core) right here, with the status a parent expects for this signal.
[[noreturn]] void endBy(int signal) {
    restoreFromSignal();
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    raise(signal);
    _exit(128 + signal);  // a signal whose default action the kernel would not take here
}

void onEndingSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    if (!isFault(signal, info)) {
        const pid_t writer = state.writer.load();
        if (writer != 0 && writer != threadId() && syscall(SYS_tgkill, getpid(), writer, signal) == 0) {
            errno = savedErrno;
            return;  // passed on to the writer
        }
        if (state.writing.load()) {
            state.deferred = signal;
            errno = savedErrno;
            return;  // acted on once the write is over
        }
    }
    endBy(signal);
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
    ending.sa_sigaction = onEndingSignal;
    sigemptyset(&ending.sa_mask);
    ending.sa_flags = SA_SIGINFO | SA_NODEFER;
    takenCount = 0;
    const auto take = [&ending](int signal) {
        Taken& t = taken[takenCount++];
        t.signal = signal;
        t.ours = false;
        if (sigaction(signal, nullptr, &t.previous) != 0) return;
        // Ignored, it ends nothing: it stays so.
        if (!(t.previous.sa_flags & SA_SIGINFO) && t.previous.sa_handler == SIG_IGN) return;
        t.ours = sigaction(signal, &ending, nullptr) == 0;
    };
    for (const int signal : EndingSignals) take(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX && takenCount < taken.size(); ++signal) take(signal);

    struct sigaction noticed {};
    noticed.sa_handler = onNoticedSignal;
    sigemptyset(&noticed.sa_mask);
    noticed.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < NoticedSignals.size(); ++i) sigaction(NoticedSignals[i], &noticed, &previousNoticed[i]);
}

void removeHandlers() {
    for (std::size_t i = 0; i < takenCount; ++i) {
        const Taken& t = taken[i];
        struct sigaction now {};
        if (!t.ours || sigaction(t.signal, nullptr, &now) != 0) continue;
        // Changed since (ours reset by its own signal, or someone else's put in): left as it is.
        if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == onEndingSignal)
            sigaction(t.signal, &t.previous, nullptr);
    }
    takenCount = 0;
    for (std::size_t i = 0; i < NoticedSignals.size(); ++i) sigaction(NoticedSignals[i], &previousNoticed[i], nullptr);
}

}  // namespace

Flags& flags() { return signalFlags; }

void install(int fd, int wakeFd, const termios& saved) {
    state.saved = saved;
    for (auto& lengths : state.restoreLength) lengths[0] = lengths[1] = 0;
    state.inUpdate = false;
    state.writing = false;
    state.deferred = 0;
    state.writer = threadId();
    state.wakeFd = wakeFd;
    state.fd = fd;
    signalFlags.suspend = signalFlags.resized = signalFlags.resumed = false;
    installHandlers();
}

void remove() {
    removeHandlers();
    state.writer = 0;
    state.fd = -1;
    state.wakeFd = -1;
}

void setRestore(std::string_view bytes, std::string_view inUpdate) {
    const int next = 1 - state.current.load();
    const std::string_view forms[2] = {bytes, inUpdate};
    for (int form = 0; form < 2; ++form) {
        const std::size_t n = std::min(forms[form].size(), state.restore[next][form].size());
        std::memcpy(state.restore[next][form].data(), forms[form].data(), n);
        state.restoreLength[next][form] = n;
    }
    state.current.store(next, std::memory_order_release);
}

void setInUpdate(bool inUpdate) { state.inUpdate.store(inUpdate, std::memory_order_release); }

void restoreNow() { restoreFromSignal(); }

WritingShow::WritingShow() { state.writing = true; }

bool WritingShow::signalled() const { return state.deferred.load() != 0; }

WritingShow::~WritingShow() {
    state.writing = false;
    if (const int signal = state.deferred.exchange(0)) endBy(signal);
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
