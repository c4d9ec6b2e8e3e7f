// Many viewers at once, as when each one's ssh session runs `kebabia --mute` (one process on a pty each): N
// muted shows started together, each on an 80 x 50 pseudo-terminal of its own that this bench reads at once
// (as a terminal emulator would, answering the show's questions as an xterm that takes the PC's colours
// does), all of them pinned to the same two cores. Each show's frames are counted over the same stretch of
// its own show, from a second after its first frame for 20 seconds (one synchronized update each; a show that
// falls behind merges frames), with the CPU it used meanwhile. The shows keep the pace when every one draws
// within 2% of the frames one show alone draws.
//
//   many_viewers_bench PATH/TO/kebabia [--cores 0,1] [--seconds 20] [--shows 1,100,200,300]
//
// The bench itself runs on the other cores. Each show is ended (SIGTERM, as a closed ssh session's hang-up
// would) after its count; what it writes as it gives the terminal back is read and dropped.
#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Show {
    pid_t pid = -1;
    int master = -1;
    std::string pending;  // the end of what it wrote, for a sequence split between reads
    std::optional<SteadyClock::time_point> from, to;  // its counted window, once it has drawn
    bool counting = false, counted = false;
    long frames = 0;        // synchronized updates begun inside its window
    double cpuAtStart = 0;  // its CPU seconds when its window began
    double cpu = 0;         // in its window
};

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(std::size_t(n));
    }
}

double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 0; i < 13 && fields >> field; ++i)
        if (i >= 11) ticks += std::stod(field);  // utime, stime
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

pid_t startShow(const char* program, const cpu_set_t& cores, int& master) {
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 80;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        ::sched_setaffinity(0, sizeof cores, &cores);
        ::setenv("TERM", "xterm-256color", 1);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "TMUX", "STY", "COLORTERM"}) ::unsetenv(name);
        ::execl(program, program, "--mute", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    return child;
}

// Reads what a show wrote; answers its questions; counts its refreshes in its window.
void take(Show& show, std::chrono::seconds seconds) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(show.master, buffer, sizeof buffer);
        if (n <= 0) return;
        // The end of the last read goes first, for a sequence split between reads; a sequence is taken where
        // it ends in what was read now, so that one inside that end is not counted or answered twice.
        const std::size_t carried = show.pending.size();
        const std::string text = show.pending + std::string(buffer, std::size_t(n));
        const auto newlyRead = [&](std::size_t at, std::string_view sequence) { return at + sequence.size() > carried; };
        const auto sent = [&](std::string_view sequence) {
            bool any = false;
            for (std::size_t at = 0; (at = text.find(sequence, at)) != std::string::npos; at += sequence.size())
                any = any || newlyRead(at, sequence);
            return any;
        };
        constexpr std::string_view Begin = "\x1b[?2026h";
        for (std::size_t at = 0; (at = text.find(Begin, at)) != std::string::npos; at += Begin.size()) {
            if (!newlyRead(at, Begin)) continue;
            if (!show.from) {
                show.from = SteadyClock::now() + std::chrono::seconds(1);
                show.to = *show.from + seconds;
            }
            if (show.counting) ++show.frames;
        }
        // As xterm answers: it takes the PC's colours (the one asked again after they are set comes back
        // brown), and says it is xterm. Each question once for each time it is asked.
        if (sent("\x1b]4;3;?")) writeAll(show.master, "\x1b]4;3;rgb:aaaa/5555/0000\x1b\\");
        if (sent("\x1b[>c")) writeAll(show.master, "\x1b[>41;380;0c");
        for (std::size_t at = 0; (at = text.find("\x1b[c", at)) != std::string::npos; at += 3)
            if (newlyRead(at, "\x1b[c")) writeAll(show.master, "\x1b[?62;22c");
        show.pending = text.substr(text.size() > 16 ? text.size() - 16 : 0);
    }
}

struct Result {
    std::vector<long> frames;  // sorted
    double cpu = 0;            // seconds, all shows together, each in its window
};

Result run(const char* program, int shows, const cpu_set_t& cores, int seconds) {
    std::vector<Show> all(static_cast<std::size_t>(shows));
    const int poller = ::epoll_create1(0);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i].pid = startShow(program, cores, all[i].master);
        ::fcntl(all[i].master, F_SETFL, ::fcntl(all[i].master, F_GETFL) | O_NONBLOCK);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = i;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, all[i].master, &e);
    }
    std::vector<epoll_event> events(all.size());
    const SteadyClock::time_point limit = SteadyClock::now() + std::chrono::seconds(30 + seconds);
    const std::chrono::seconds length(seconds);
    for (;;) {
        const SteadyClock::time_point now = SteadyClock::now();
        bool over = now > limit;
        if (!over) {
            over = true;
            for (Show& s : all) {
                if (s.from && !s.counting && !s.counted && now >= *s.from) {
                    s.cpuAtStart = cpuSeconds(s.pid);
                    s.counting = true;
                }
                if (s.counting && now >= *s.to) {
                    s.cpu = cpuSeconds(s.pid) - s.cpuAtStart;
                    s.counting = false;
                    s.counted = true;
                }
                over = over && s.counted;
            }
        }
        if (over) break;
        const int ready = ::epoll_wait(poller, events.data(), int(events.size()), 10);
        for (int k = 0; k < ready; ++k) take(all[events[std::size_t(k)].data.u64], length);
    }
    Result result;
    for (Show& s : all) {
        result.cpu += s.cpu;
        result.frames.push_back(s.counted ? s.frames : 0);
        ::kill(s.pid, SIGTERM);
    }
    // What they write as they give their terminals back, then their ends.
    const SteadyClock::time_point drain = SteadyClock::now() + std::chrono::seconds(5);
    std::size_t ended = 0;
    while (ended < all.size() && SteadyClock::now() < drain) {
        const int ready = ::epoll_wait(poller, events.data(), int(events.size()), 20);
        for (int k = 0; k < ready; ++k) take(all[events[std::size_t(k)].data.u64], length);
        for (Show& s : all)
            if (s.pid > 0 && ::waitpid(s.pid, nullptr, WNOHANG) == s.pid) s.pid = -1, ++ended;
    }
    for (Show& s : all) {
        if (s.pid > 0) {
            ::kill(s.pid, SIGKILL);
            ::waitpid(s.pid, nullptr, 0);
        }
        ::close(s.master);
    }
    ::close(poller);
    std::sort(result.frames.begin(), result.frames.end());
    return result;
}

std::vector<int> numbers(const char* list) {
    std::vector<int> out;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');) out.push_back(std::atoi(item.c_str()));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: many_viewers_bench PATH/TO/kebabia [--cores 0,1] [--seconds 20] [--shows 1,100,200,300]\n");
        return 2;
    }
    const char* program = argv[1];
    std::vector<int> coreList = {0, 1}, showCounts = {1, 100, 200, 300};
    int seconds = 20;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--cores") == 0) coreList = numbers(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--shows") == 0) showCounts = numbers(argv[i + 1]);
        else {
            std::fprintf(stderr, "many_viewers_bench: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (::access(program, X_OK) != 0) {
        std::fprintf(stderr, "many_viewers_bench: cannot run %s\n", program);
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    cpu_set_t shows, others;
    CPU_ZERO(&shows);
    for (int c : coreList) CPU_SET(c, &shows);
    // This bench reads on the other cores.
    ::sched_getaffinity(0, sizeof others, &others);
    for (int c : coreList) CPU_CLR(c, &others);
    if (CPU_COUNT(&others) > 0) ::sched_setaffinity(0, sizeof others, &others);

    std::printf("muted shows on 80 x 50 pseudo-terminals, pinned to %d cores, frames each drew in %d s:\n",
                int(coreList.size()), seconds);
    // The pace is one show's alone when the first count is 1, else the first count's median.
    if (showCounts[0] == 1) std::printf("  (the pace: the frames of one show alone)\n");
    else std::printf("  (the pace: the median of the first count; put 1 first to judge against one show alone)\n");
    std::optional<long> alone;
    for (int n : showCounts) {
        const Result r = run(program, n, shows, seconds);
        const long median = r.frames[r.frames.size() / 2];
        if (!alone) alone = median;
        const bool pace = double(r.frames.front()) >= 0.98 * double(*alone);
        std::printf("  %3d shows: frames min / median / max %ld / %ld / %ld; CPU %.1f s, %.0f%% of the %d cores%s\n", n,
                    r.frames.front(), median, r.frames.back(), r.cpu, 100 * r.cpu / (double(seconds) * double(coreList.size())),
                    int(coreList.size()), pace ? "" : "; behind the pace");
        std::fflush(stdout);
    }
    return 0;
}
