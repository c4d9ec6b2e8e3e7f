// How soon kebabia shows itself: it is started on a fresh 80 x 50 pseudo-terminal, as from a shell on a
// machine without a sound card or a graphical display, and the bench times, from the fork, its first byte
// (the question which terminal this is), the terminal taken (the alternate screen) and the first screen (the
// start-up letters), then ends the show with a key. The pseudo-terminal answers the questions at once, as a
// terminal emulator does. Medians and means over the runs, with the fastest and the slowest (SDL's probing
// for sound takes a tenth of a second in some runs and next to nothing in others).
//
//   first_screen_bench PATH/TO/kebabia [--runs N] [-- OPTIONS FOR KEBABIA]
//   first_screen_bench --first-byte [--runs N] 'PROGRAM [ARGS]'...
//
// Each run is timed twice: as the user starts it (SDL probes for sound) and with --mute (no sound device
// opened at all: the floor). With --first-byte, each program given (kebabia or a peer: cacademo, aafire)
// is timed to its first byte only, then ended (SIGTERM, SIGKILL if it lingers), the programs taking turns
// run by run so that they share the machine's moods.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Times {
    std::optional<double> firstByte, taken, firstScreen;  // ms after the fork
};

double msSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(std::size_t(n));
    }
}

// Answers each question that `output` holds from `from` on; returns where the answers reached.
std::size_t answerQuestions(int master, const std::string& output, std::size_t from) {
    for (;;) {
        const std::size_t secondary = output.find("\x1b[>c", from), primary = output.find("\x1b[c", from);
        const std::size_t next = std::min(secondary, primary);
        if (next == std::string::npos) return from;
        if (next == secondary) {
            writeAll(master, "\x1b[>41;380;0c");  // an xterm
            from = next + 4;
        } else {
            writeAll(master, "\x1b[?62;22c");
            from = next + 3;
        }
    }
}

Times runOnce(const char* program, const std::vector<std::string>& options, bool firstByteOnly = false) {
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 80;
    int master = -1;
    const SteadyClock::time_point start = SteadyClock::now();
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        std::perror("first_screen_bench: forkpty");
        std::exit(1);
    }
    if (child == 0) {
        ::setenv("TERM", "xterm-256color", 1);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER", "TMUX", "STY", "COLORTERM"})
            ::unsetenv(name);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& option : options) argv.push_back(const_cast<char*>(option.c_str()));
        argv.push_back(nullptr);
        ::execv(program, argv.data());
        std::_Exit(127);
    }
    Times times;
    std::string output;
    std::size_t answered = 0;
    bool keySent = false;
    for (;;) {
        pollfd in{master, POLLIN, 0};
        if (::poll(&in, 1, 10000) <= 0) break;
        char buffer[65536];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has ended
        const double at = msSince(start);
        if (!times.firstByte) times.firstByte = at;
        if (firstByteOnly) {
            ::kill(child, SIGTERM);
            for (int i = 0; i < 50 && ::waitpid(child, nullptr, WNOHANG) == 0; ++i) ::usleep(2000);
            ::kill(child, SIGKILL);
            break;
        }
        output.append(buffer, std::size_t(n));
        answered = answerQuestions(master, output, answered);
        const std::size_t taken = output.find("\x1b[?1049h");
        if (!times.taken && taken != std::string::npos) times.taken = at;
        if (times.taken && !times.firstScreen && output.find("kebabia", taken) != std::string::npos) {
            times.firstScreen = at;
        }
        if (times.firstScreen && !keySent) {
            writeAll(master, "x");
            keySent = true;
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    return times;
}

struct Figure {
    std::vector<double> values;
    void add(const std::optional<double>& v) {
        if (v) values.push_back(*v);
    }
    std::string text(std::size_t runs) {
        if (values.empty()) return "never";
        std::sort(values.begin(), values.end());
        double sum = 0;
        for (double v : values) sum += v;
        char line[160];
        std::snprintf(line, sizeof line, "median %6.1f ms, mean %6.1f ms (%.1f to %.1f)%s", values[values.size() / 2],
                      sum / double(values.size()), values.front(), values.back(),
                      values.size() < runs ? " (not in every run)" : "");
        return line;
    }
};

void measure(const char* program, const std::vector<std::string>& options, int runs, const char* title) {
    Figure firstByte, taken, firstScreen;
    for (int run = 0; run < runs; ++run) {
        const Times t = runOnce(program, options);
        firstByte.add(t.firstByte);
        taken.add(t.taken);
        firstScreen.add(t.firstScreen);
    }
    const std::size_t n = std::size_t(runs);
    std::printf("%s, %d runs:\n", title, runs);
    std::printf("  first byte           %s\n", firstByte.text(n).c_str());
    std::printf("  terminal taken       %s\n", taken.text(n).c_str());
    std::printf("  first screen         %s\n", firstScreen.text(n).c_str());
}

}  // namespace

// --first-byte: the programs in turn, run by run.
int firstBytes(int argc, char** argv) {
    int runs = 20;
    std::vector<std::vector<std::string>> programs;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        std::vector<std::string> words;
        std::string word;
        for (const char* c = argv[i];; ++c) {
            if (*c == ' ' || *c == 0) {
                if (!word.empty()) words.push_back(word);
                word.clear();
                if (*c == 0) break;
            } else {
                word += *c;
            }
        }
        if (words.empty() || ::access(words[0].c_str(), X_OK) != 0) {
            std::fprintf(stderr, "first_screen_bench: cannot run %s\n", argv[i]);
            return 2;
        }
        programs.push_back(words);
    }
    std::vector<Figure> figures(programs.size());
    for (int run = 0; run < runs; ++run)
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const std::vector<std::string> options(programs[p].begin() + 1, programs[p].end());
            figures[p].add(runOnce(programs[p][0].c_str(), options, true).firstByte);
        }
    std::printf("first byte in a fresh 80 x 50 pseudo-terminal, %d runs each, in turn:\n", runs);
    for (std::size_t p = 0; p < programs.size(); ++p) {
        std::string name;
        for (const std::string& w : programs[p]) name += (name.empty() ? "" : " ") + w;
        std::printf("  %-50s %s\n", name.c_str(), figures[p].text(std::size_t(runs)).c_str());
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--first-byte") == 0) {
        ::signal(SIGPIPE, SIG_IGN);
        return firstBytes(argc, argv);
    }
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: first_screen_bench PATH/TO/kebabia [--runs N] [-- OPTIONS]\n");
        return 2;
    }
    const char* program = argv[1];
    int runs = 20;
    std::vector<std::string> options;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--") == 0) {
            options.assign(argv + i + 1, argv + argc);
            break;
        } else {
            std::fprintf(stderr, "first_screen_bench: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (::access(program, X_OK) != 0) {
        std::fprintf(stderr, "first_screen_bench: cannot run %s\n", program);
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    measure(program, options, runs, "kebabia in an 80 x 50 pseudo-terminal, sound as found");
    std::vector<std::string> muted = options;
    muted.push_back("--mute");
    measure(program, muted, runs, "the same with --mute (no sound device opened)");
    return 0;
}
