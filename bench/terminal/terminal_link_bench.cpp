// The show over a link of a given speed: kebabia runs on a fresh 80 x 50 pseudo-terminal whose reader takes
// its bytes at most at that rate (as a serial line or a slow ssh link would), answering the terminal's
// questions as it reads them, as a terminal does. After the lead-in it types a key and times how long the
// terminal then takes to be given back (the alternate screen left) and the program to end, and how many bytes
// it still had to read. Without --baud the reader takes everything at once, as a terminal emulator does, and
// the bench lets the whole show run: the pace (synchronized updates in the show's time), the bytes it wrote
// and the processor time it took.
//
//   terminal_link_bench PATH/TO/kebabia [--baud N] [--key-after SECONDS] [-- OPTIONS FOR KEBABIA]
//
// One character takes ten bits on the line, so N baud reads N / 10 bytes a second.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(std::size_t(n));
    }
}

std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string_view::npos; at += what.size()) ++n;
    return n;
}

// Answers each question that `output` holds from `from` on, as an xterm does; returns where it got to.
std::size_t answerQuestions(int master, const std::string& output, std::size_t from) {
    for (;;) {
        const std::size_t secondary = output.find("\x1b[>c", from), primary = output.find("\x1b[c", from);
        const std::size_t next = std::min(secondary, primary);
        if (next == std::string::npos) return from;
        if (next == secondary) {
            writeAll(master, "\x1b[>41;380;0c");
            from = next + 4;
        } else {
            writeAll(master, "\x1b[?62;22c");
            from = next + 3;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH/TO/kebabia [--baud N] [--key-after SECONDS] [-- OPTIONS]\n", argv[0]);
        return 2;
    }
    const char* program = argv[1];
    long baud = 0;
    double keyAfter = 8;
    std::vector<std::string> options = {"--terminal", "--mute"};
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--baud" && i + 1 < argc) baud = std::atol(argv[++i]);
        else if (a == "--key-after" && i + 1 < argc) keyAfter = std::atof(argv[++i]);
        else if (a == "--") options.assign(argv + i + 1, argv + argc), i = argc;
        else {
            std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], a.c_str());
            return 2;
        }
    }

    winsize size{};
    size.ws_row = 50;
    size.ws_col = 80;
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        std::perror("forkpty");
        return 1;
    }
    if (child == 0) {
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("COLORTERM", "truecolor", 1);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "TMUX", "STY"}) ::unsetenv(name);
        std::vector<char*> args{const_cast<char*>(program)};
        for (std::string& option : options) args.push_back(option.data());
        args.push_back(nullptr);
        ::execv(program, args.data());
        ::_exit(127);
    }

    const SteadyClock::time_point start = SteadyClock::now();
    const double bytesPerSecond = double(baud) / 10;
    double credit = 0;
    SteadyClock::time_point lastCredit = start;
    std::string output;
    std::size_t answered = 0;
    bool keyTyped = false;
    double keyAt = 0, backAt = -1, exitAt = -1;
    std::size_t bytesAtKey = 0;
    int status = 0;
    rusage used{};
    for (;;) {
        if (exitAt < 0 && ::wait4(child, &status, WNOHANG, &used) == child) exitAt = secondsSince(start);
        if (baud && !keyTyped && secondsSince(start) >= keyAfter) {
            writeAll(master, "x");
            keyTyped = true;
            keyAt = secondsSince(start);
            bytesAtKey = output.size();
        }
        if (keyTyped && backAt < 0 && output.find("\x1b[?1049l", bytesAtKey) != std::string::npos)
            backAt = secondsSince(start);
        if (exitAt >= 0 && (!baud || backAt >= 0)) break;
        if (secondsSince(start) > (baud ? keyAfter + 300 : 200)) break;
        std::size_t want = 65536;
        if (baud) {
            const SteadyClock::time_point now = SteadyClock::now();
            credit = std::min(credit + bytesPerSecond * std::chrono::duration<double>(now - lastCredit).count(),
                              std::max(1.0, bytesPerSecond / 50));
            lastCredit = now;
            want = std::size_t(credit);
            if (want == 0) {
                ::usleep(5000);
                continue;
            }
        }
        pollfd in{master, POLLIN, 0};
        if (::poll(&in, 1, 20) <= 0) continue;
        char buffer[65536];
        const ssize_t n = ::read(master, buffer, std::min(want, sizeof buffer));
        if (n <= 0) {
            if (exitAt < 0) continue;
            break;
        }
        credit -= double(n);
        output.append(buffer, std::size_t(n));
        answered = answerQuestions(master, output, answered);
    }
    if (exitAt < 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::close(master);

    // A refresh is one synchronized update, or several when the flow control hands a large one over in parts.
    const auto updates = [&output](std::size_t end) {
        return count(std::string_view(output).substr(0, end), "\x1b[?2026h");
    };
    const auto questions = [&output](std::size_t end) {
        const std::string_view read = std::string_view(output).substr(0, end);
        return count(read, "\x1b[c") - count(read, "\x1b[>c\x1b[c");
    };
    if (baud) {
        std::printf("%ld baud (%.0f bytes/s), key after %.1f s\n", baud, bytesPerSecond, keyAt);
        std::printf("  read before the key: %zu bytes, %zu synchronized updates, %zu questions\n", bytesAtKey,
                    updates(bytesAtKey), questions(bytesAtKey));
        if (backAt >= 0)
            std::printf("  key to terminal back: %.2f s (%zu bytes read after the key)\n", backAt - keyAt,
                        output.find("\x1b[?1049l", bytesAtKey) + 8 - bytesAtKey);
        else std::printf("  key to terminal back: not within %.0f s\n", secondsSince(start) - keyAt);
        if (exitAt >= 0) std::printf("  key to program ended: %.2f s\n", exitAt - keyAt);
    } else {
        const std::size_t n = updates(output.size());
        std::printf("fast terminal: the whole show, %.1f s\n", exitAt);
        std::printf("  synchronized updates: %zu, %.2f a second\n", n, double(n) / exitAt);
        std::printf("  bytes: %zu, %.0f an update, %.0f a second\n", output.size(),
                    double(output.size()) / double(std::max<std::size_t>(1, n)), double(output.size()) / exitAt);
        std::printf("  questions asked during the show: %zu\n", questions(output.size()));
        std::printf("  kebabia's processor time: %.2f s user, %.2f s system\n",
                    double(used.ru_utime.tv_sec) + double(used.ru_utime.tv_usec) / 1e6,
                    double(used.ru_stime.tv_sec) + double(used.ru_stime.tv_usec) / 1e6);
    }
    std::printf("  exit status: %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
