// The show in a real terminal: kebabia in a detached tmux pane on a private server, watched through
// capture-pane. Each test starts its own server and stops it, and everything that ran under it, on success
// and on failure; sound goes to SDL's dummy driver and no window can be opened, so the pane's terminal is
// the only display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/code_page_437.h"
#include "platform/pc/palette.h"
#include "platform/terminal/colour_mode.h"
#include "tests/support/ansi_screen.h"
#include "tests/support/demo_run.h"
#include "tests/support/test_files.h"

using Platform::TextScreen;
#include "tests/support/text_lines.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs a program with these arguments and returns its standard output.
std::string run(const std::vector<std::string>& argv) {
    int out[2];
    if (pipe(out) != 0) return "";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        unsetenv("TMUX");  // the test may itself run inside tmux
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
}

using TestText::lines;

const DemoRun& demo() {
    static const DemoRun run = runDemo();
    return run;
}

// How a capture-pane -e screen shows the PC colours: tmux takes the PC's palette as the pane's own, which
// then shows as the 16 colours' numbers (tmux sends its clients their exact RGB); GNU screen does not, and
// the show paints there with the nearest of 256.
enum class Shown { PcPalette, Nearest256 };
TestTerminal::Colour shownColour(int pc, Shown shown) {
    using TestTerminal::Colour;
    if (shown == Shown::Nearest256) return {Colour::Kind::Indexed, Terminal::PcColour256[pc]};
    return {Colour::Kind::Indexed, std::uint32_t((pc & 8) + Terminal::ansiColour(pc))};
}

// Does a capture-pane -e screen show exactly these cells, glyphs and colours?
bool showsExactly(const TestTerminal::AnsiScreen& screen, const TextScreen::CellMemory& cells, Shown shown) {
    const auto shows = [shown](const TestTerminal::Colour& colour, int pc) { return colour == shownColour(pc, shown); };
    for (int r = 0; r < 50; ++r) {
        for (int c = 0; c < 80; ++c) {
            const std::uint8_t ch = cells[2 * (r * 80 + c)], at = cells[2 * (r * 80 + c) + 1];
            if (!TestTerminal::showsPcCell(screen.at(r, c), ch, at, shows)) return false;
        }
    }
    return true;
}

// A private tmux server with one pane running kebabia through a small script that notes the terminal's
// settings before and after, and then stays, so the pane can be read when the program has ended. With
// `jobControl` the script is started from an interactive shell, which can stop and continue it. All that
// the pane is sent is recorded (pipe-pane) before the program starts, for what shows too briefly to be
// caught by capturing the pane.
// `setup`: shell lines run before the program, in its directory. `inScreen`: the script runs inside GNU screen
// (without its alternate screen, as it comes), inside the pane.
class ShowInTmux {
public:
    ShowInTmux(int columns, int rows, bool jobControl = false, const std::string& setup = "", bool inScreen = false)
        : columns_(columns), rows_(rows) {
        static int counter = 0;
        const std::string id = std::to_string(getpid()) + "-" + std::to_string(++counter);
        socket_ = "kebabia-test-" + id;
        dir_ = fs::temp_directory_path() / ("kebabia-show-" + id);
        fs::create_directories(dir_);
        std::ofstream file(dir_ / "run.sh");
        file << "cd '" << dir_.string() << "'\n"
             << "unset DISPLAY WAYLAND_DISPLAY\n"
             << "export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=none\n"
             << setup << "while [ ! -e go ]; do sleep 0.02; done\n"
             << "printf 'before\\n'\n"
             << "stty -g > stty-before\n"
             << "sh -c 'echo $$ > pid; exec \"$0\"' '" KEBABIA_PROGRAM "'\n"
             << "echo \"rc=$?\"\n"
             << "stty -g > stty-after\n"
             << (jobControl ? "" : "printf 'prompt$ '\nexec sleep 600\n");
        file.close();
        std::string script = "sh '" + (dir_ / "run.sh").string() + "'";
        if (inScreen) {
            // Without autodetach off, screen outlives the pane's hangup, detached, with its window still running.
            std::ofstream(dir_ / "screenrc") << "startup_message off\naltscreen off\nautodetach off\n";
            fs::create_directories(dir_ / "screens");
            fs::permissions(dir_ / "screens", fs::perms::owner_all);
            script = "env SCREENDIR='" + (dir_ / "screens").string() + "' screen -c '" + (dir_ / "screenrc").string() +
                     "' " + script;
        }
        const std::vector<std::string> session = {
            "new-session", "-d", "-s", "show", "-x", std::to_string(columns), "-y", std::to_string(rows)};
        std::vector<std::string> args = session;
        if (jobControl) {
            for (const char* a : {"-e", "PS1=$ ", "bash --norc --noprofile -i"}) args.push_back(a);
        } else {
            args.push_back(script);
        }
        tmux(args);
        tmux({"pipe-pane", "-t", "show", "cat > '" + (dir_ / "output").string() + "'"});
        std::ofstream(dir_ / "go").close();
        if (jobControl) tmux({"send-keys", "-t", "show", script, "Enter"});
    }

    ~ShowInTmux() {
        tmux({"kill-server"});
        // Whatever still runs of what this show started (a detached screen, the program itself) names the
        // show's directory or its server; it is given a moment to go, then ended.
        std::vector<pid_t> left;
        waitFor([&] { return (left = startedHere()).empty(); }, 2s);
        for (const pid_t pid : left) kill(pid, SIGKILL);
        fs::remove_all(dir_);
    }

    // The processes still running that this show started: their command lines name its directory or server.
    std::vector<pid_t> startedHere() const {
        std::vector<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string command = readWholeFile(entry.path() / "cmdline");
            std::replace(command.begin(), command.end(), '\0', ' ');
            if (command.find(dir_.string()) != std::string::npos || command.find(socket_ + " ") != std::string::npos)
                found.push_back(pid_t(std::stol(name)));
        }
        return found;
    }

    std::string tmux(std::vector<std::string> args) const {
        args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
        return run(args);
    }
    std::string screen() const { return tmux({"capture-pane", "-p", "-t", "show"}); }
    std::string colouredScreen() const { return tmux({"capture-pane", "-e", "-N", "-p", "-t", "show"}); }
    std::string format(const std::string& f) const {
        std::string value = tmux({"display-message", "-p", "-t", "show", f});
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
    void keys(const std::string& k) const { tmux({"send-keys", "-t", "show", k}); }
    void resize(int columns, int rows) const {
        tmux({"resize-window", "-t", "show", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    }

    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return condition();
    }

    // Everything the pane has been sent so far.
    std::string recorded() const { return readWholeFile(dir_ / "output"); }
    // A file the script or the program wrote in its directory.
    std::string file(const std::string& name) const { return readWholeFile(dir_ / name); }

    // The program's process id, once it has started; 0 if it has not within 5 s.
    pid_t pid() const {
        pid_t id = 0;
        waitFor([&] { return fs::exists(dir_ / "pid") && (id = std::atoi(readWholeFile(dir_ / "pid").c_str())) > 0; },
                5s);
        return id;
    }

    // The exit status line "rc=N" once the program has ended, or "" if it has not within `timeout`.
    std::string waitForExit(std::chrono::milliseconds timeout) const {
        std::string status;
        waitFor(
            [&] {
                for (const std::string& line : lines(screen()))
                    if (line.find("rc=") != std::string::npos) status = line;
                return !status.empty() && fs::exists(dir_ / "stty-after");
            },
            timeout);
        return status;
    }

    bool inAlternateScreen() const { return format("#{alternate_on}") == "1"; }
    bool cursorShown() const { return format("#{cursor_flag}") == "1"; }

    // Waits for a capture that shows one of frames [first, last] exactly, its colours as `mode` says; its
    // index, or -1.
    int waitForExactFrame(std::size_t first, std::size_t last, std::chrono::milliseconds timeout,
                          Shown mode = Shown::PcPalette) const {
        int found = -1;
        waitFor(
            [&] {
                TestTerminal::AnsiScreen captured(50, 80);
                captured.feedCapture(colouredScreen());
                for (std::size_t k = first; k <= last && found < 0; ++k)
                    if (showsExactly(captured, demo().frames.at(k).cells, mode)) found = int(k);
                return found >= 0;
            },
            timeout);
        return found;
    }

    // After the program: the normal screen, colours reset on the shell's next line, the cursor shown,
    // automatic wrap on, and the same terminal settings (termios) as before it ran.
    void expectTerminalAsBefore() const {
        EXPECT_FALSE(inAlternateScreen());
        EXPECT_TRUE(cursorShown());
        EXPECT_EQ(format("#{wrap_flag}"), "1");
        EXPECT_EQ(readWholeFile(dir_ / "stty-after"), readWholeFile(dir_ / "stty-before"));
        // capture-pane -e writes colour changes only, carried across lines: read the cells, not the text.
        TestTerminal::AnsiScreen captured(rows_, columns_);
        captured.feedCapture(colouredScreen());
        const std::vector<std::string> text = lines(screen());
        bool checked = false;
        for (int r = 0; r < int(text.size()) && r < rows_; ++r) {
            if (text[r].find("rc=") == std::string::npos) continue;
            checked = true;
            int coloured = 0;
            for (int c = 0; c < columns_; ++c)
                if (!(captured.at(r, c).foreground == TestTerminal::Colour{}) ||
                    !(captured.at(r, c).background == TestTerminal::Colour{}))
                    ++coloured;
            EXPECT_EQ(coloured, 0) << "colours left set on the shell's line " << text[r];
        }
        EXPECT_TRUE(checked) << "no rc= line on the screen:\n" << screen();
    }

    std::string terminalSettings() const { return run({"stty", "-F", format("#{pane_tty}"), "-g"}); }
    std::string savedSettings() const { return readWholeFile(dir_ / "stty-before"); }

private:
    int columns_, rows_;
    std::string socket_;
    fs::path dir_;
};

// Did a refresh in this recording end with the start-up letters alone on the top row? Replayed refresh by
// refresh, so a screen that stood for a moment only counts as well.
bool startUpLettersShown(const std::string& recorded) {
    TestTerminal::AnsiScreen screen(50, 80);
    const std::u32string letters = U"kebabia";
    constexpr std::string_view refreshEnd = "\x1b[?2026l";
    for (std::size_t start = 0, end; (end = recorded.find(refreshEnd, start)) != std::string::npos;) {
        end += refreshEnd.size();
        screen.feed(std::string_view(recorded).substr(start, end - start));
        start = end;
        bool shown = true;
        for (int c = 0; c < 80 && shown; ++c)
            shown = screen.at(0, c).glyph == (c < int(letters.size()) ? letters[std::size_t(c)] : U' ');
        if (shown) return true;
    }
    return false;
}

bool plasmaShown(const ShowInTmux& show) {
    const std::vector<std::string> rows = lines(show.screen());
    return rows.size() == 50 && rows[20].find("\u2591") != std::string::npos;
}

}  // namespace

TEST(TerminalShow, LeadInPlasmaColoursAndAKeyExit) {
    ShowInTmux show(80, 50);
    EXPECT_GE(show.waitForExactFrame(0, 255, 15s), 0) << "no capture showed a plasma frame's glyphs and colours";
    EXPECT_TRUE(startUpLettersShown(show.recorded())) << "the lead-in's letters never stood alone on the top row";
    EXPECT_TRUE(show.inAlternateScreen());
    EXPECT_FALSE(show.cursorShown());

    show.keys("x");
    EXPECT_EQ(show.waitForExit(5s), "rc=0");
    show.expectTerminalAsBefore();
    EXPECT_EQ(lines(show.screen()), (std::vector<std::string>{"before", "rc=0", "prompt$"}))
        << "the key exit leaves nothing on the normal screen";
}

TEST(TerminalShow, FullRunLeavesTheFarewellOnTheNormalScreen) {
    ShowInTmux show(80, 50);
    // On the way: the tunnel and the fire come through exactly too.
    EXPECT_GE(show.waitForExactFrame(256, 511, 40s), 0) << "no capture showed a tunnel frame exactly";
    EXPECT_GE(show.waitForExactFrame(512, 1023, 40s), 0) << "no capture showed a fire frame exactly";
    EXPECT_EQ(show.waitForExit(90s), "rc=0");
    show.expectTerminalAsBefore();
    EXPECT_EQ(lines(show.screen()), (std::vector<std::string>{"before", "kux", "rc=0", "prompt$"}));
}

TEST(TerminalShow, TooSmallPaneTakesTheErrorPathAndLeavesTheTerminalAsItWas) {
    ShowInTmux show(80, 24);
    ASSERT_TRUE(
        show.waitFor([&] { return show.screen().find("Hit any key to return to system") != std::string::npos; }, 5s))
        << show.screen();
    EXPECT_FALSE(show.inAlternateScreen());
    show.keys("x");
    EXPECT_EQ(show.waitForExit(5s), "rc=1") << "nothing was shown";
    show.expectTerminalAsBefore();
    // The lines the program adds once the terminal is back (why no window, what would fit) come between the
    // message and the shell's; the options' tests read them.
    const std::vector<std::string> rows = lines(show.screen());
    ASSERT_GE(rows.size(), 6u) << show.screen();
    EXPECT_EQ(
        std::vector<std::string>(rows.begin(), rows.begin() + 4),
        (std::vector<std::string>{"before", "Illegal function call in setScreenSize (80, 50): the terminal has 80 x 24",
                                  "", "Hit any key to return to system"}));
    EXPECT_EQ(std::vector<std::string>(rows.end() - 2, rows.end()), (std::vector<std::string>{"rc=1", "prompt$"}));
}

TEST(TerminalShow, SignalsMidRunRestoreTheTerminal) {
    // An ending signal, and a crash: the terminal comes back, then the signal does what it always does.
    for (const auto& [signal, status] : {std::pair{SIGTERM, "rc=143"}, std::pair{SIGSEGV, "rc=139"}}) {
        ShowInTmux show(80, 50);
        ASSERT_TRUE(show.waitFor([&] { return plasmaShown(show); }, 5s)) << show.screen();
        const pid_t pid = show.pid();
        ASSERT_GT(pid, 0) << "no process id: a kill of 0 would signal the test's own process group";
        kill(pid, signal);
        EXPECT_EQ(show.waitForExit(5s), status);
        show.expectTerminalAsBefore();
        const std::vector<std::string> rows = lines(show.screen());
        ASSERT_EQ(rows.size(), 4u) << show.screen();
        EXPECT_EQ(rows[0], "before");
        EXPECT_EQ(rows[2], status) << "only the shell's word on the signal in between";
    }
}

TEST(TerminalShow, CtrlZGivesTheTerminalBackAndContinuingRepaints) {
    ShowInTmux show(80, 50, true);
    ASSERT_TRUE(show.waitFor([&] { return plasmaShown(show); }, 5s)) << show.screen();
    show.keys("C-z");
    ASSERT_TRUE(show.waitFor([&] { return show.screen().find("Stopped") != std::string::npos; }, 5s))
        << "the shell got the terminal back: " << show.screen();
    EXPECT_FALSE(show.inAlternateScreen());
    EXPECT_TRUE(show.cursorShown());
    const pid_t pid = show.pid();
    ASSERT_GT(pid, 0);
    const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    EXPECT_NE(stat.find(") T "), std::string::npos) << "the program is stopped: " << stat;

    show.tmux({"send-keys", "-t", "show", "fg", "Enter"});
    ASSERT_TRUE(show.waitFor([&] { return show.inAlternateScreen(); }, 5s));
    EXPECT_FALSE(show.cursorShown());
    EXPECT_GE(show.waitForExactFrame(0, 511, 10s), 0) << "no whole frame after continuing";
    show.keys("x");
    EXPECT_EQ(show.waitForExit(5s), "rc=0");
    show.expectTerminalAsBefore();
}

TEST(TerminalShow, WindowSizeChangesRepaintCentredOrClipped) {
    ShowInTmux show(80, 50);
    ASSERT_TRUE(show.waitFor([&] { return plasmaShown(show); }, 5s)) << show.screen();
    // Larger: centred, with blank margins.
    show.resize(100, 60);
    EXPECT_TRUE(show.waitFor(
        [&] {
            const std::vector<std::string> rows = lines(show.screen());
            return rows.size() == 55 && rows[4].empty() && rows[5].rfind(std::string(10, ' ') + "\u2591", 0) == 0;
        },
        5s))
        << show.screen();
    // Smaller: the show goes on with what fits.
    show.resize(70, 40);
    EXPECT_TRUE(show.waitFor(
        [&] {
            const std::vector<std::string> rows = lines(show.screen());
            return rows.size() == 40 && rows[39].rfind("\u2591", 0) == 0;
        },
        5s))
        << show.screen();
    EXPECT_TRUE(show.inAlternateScreen());
    show.keys("x");
    EXPECT_EQ(show.waitForExit(5s), "rc=0");
    show.expectTerminalAsBefore();
}

// A sound device that stops taking samples (here SDL's file driver writing into a FIFO whose reader is
// stopped): the show goes on in silence, and the key that ends it gives the terminal back at once.
TEST(TerminalShow, AStalledSoundDeviceNeitherFreezesTheShowNorKeepsTheTerminal) {
    ShowInTmux show(80, 50, false,
                    "mkfifo sound\ncat sound > /dev/null & echo $! > reader\n"
                    "export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=\"$PWD/sound\"\n");
    ASSERT_TRUE(show.waitFor([&] { return plasmaShown(show); }, 5s)) << show.screen();
    const pid_t reader = std::atoi(show.file("reader").c_str());
    ASSERT_GT(reader, 0) << "no process id: a kill of 0 would signal the test's own process group";
    kill(reader, SIGSTOP);
    // The FIFO is full a third of a second later, and a quarter of a second after that the device is taken
    // as lost.
    std::this_thread::sleep_for(1500ms);
    const std::string stalled = show.colouredScreen();
    EXPECT_TRUE(show.waitFor([&] { return show.colouredScreen() != stalled; }, 5s)) << "the show froze with its sound";
    show.keys("x");
    EXPECT_EQ(show.waitForExit(5s), "rc=0");
    show.expectTerminalAsBefore();
    kill(reader, SIGKILL);
}

// Stopped from outside (SIGSTOP, as a debugger or kill -STOP does) and continued, the program finds its
// sound device as it was: the device's thread was stopped with it, and is no stalled device.
TEST(TerminalShow, AStopFromOutsideIsNoStallOfTheSound) {
    ShowInTmux show(80, 50);
    ASSERT_TRUE(show.waitFor([&] { return plasmaShown(show); }, 5s)) << show.screen();
    const pid_t pid = show.pid();
    ASSERT_GT(pid, 0) << "no process id: a kill of 0 would signal the test's own process group";
    for (int stop = 0; stop < 5; ++stop) {  // after each, the watch and the device's thread race to run first
        kill(pid, SIGSTOP);
        std::this_thread::sleep_for(600ms);
        kill(pid, SIGCONT);
        std::this_thread::sleep_for(400ms);
    }
    show.keys("x");
    EXPECT_EQ(show.waitForExit(5s), "rc=0");
    EXPECT_EQ(show.screen().find("no sound"), std::string::npos) << show.screen();
    show.expectTerminalAsBefore();
}

// GNU screen inside tmux: TMUX is inherited, yet screen is the terminal the show talks to, and screen drops
// 24-bit colour. Without its alternate screen (as it comes) it would also keep the last frame, and what came
// after would start wherever the frame left the cursor.
//
// Stopping the tmux server then stops screen too: nothing the test started is left running.
TEST(TerminalShow, InsideGnuScreenTheColoursComeThroughAndTheFarewellStandsAloneOnACleanScreen) {
    ShowInTmux show(80, 50, false, "", true);
    EXPECT_GE(show.waitForExactFrame(0, 511, 30s, Shown::Nearest256), 0)
        << "no capture showed a frame in the 256 colours that screen passes on";
    EXPECT_EQ(show.waitForExit(90s), "rc=0");
    EXPECT_EQ(lines(show.screen()), (std::vector<std::string>{"kux", "rc=0", "prompt$"}));
    show.tmux({"kill-server"});
    EXPECT_TRUE(show.waitFor([&] { return show.startedHere().empty(); }, 5s))
        << "screen (or what runs in it) outlived the terminal it ran in";
}

namespace {

// tmux's lock screen: an outer tmux server stands for the user's terminal, with a pane of the size asked for;
// in it runs a client of an inner tmux server whose lock-command is kebabia --loop. Locking that client
// runs the command in the pane, as tmux does it: the client's terminal handed over while it runs.
class LockedTmux {
public:
    LockedTmux(int rows) {
        static int counter = 0;
        const std::string id = std::to_string(getpid()) + "-" + std::to_string(++counter);
        outer_ = "kebabia-lock-outer-" + id;
        inner_ = "kebabia-lock-inner-" + id;
        dir_ = fs::temp_directory_path() / ("kebabia-lock-" + id);
        fs::create_directories(dir_);
        // What the README tells users to set, the exit status and standard error kept for the test.
        std::ofstream(dir_ / "tmux.conf") << "set -g lock-command \"'" KEBABIA_PROGRAM "' --loop 2>>'"
                                          << (dir_ / "errors").string() << "'; echo $? >>'" << (dir_ / "rc").string()
                                          << "'\"\n";
        const std::string client = "unset TMUX DISPLAY WAYLAND_DISPLAY; export SDL_AUDIODRIVER=dummy; exec tmux -L " +
                                   inner_ + " -f '" + (dir_ / "tmux.conf").string() + "' new-session -s inner";
        tmux(outer_, {"new-session", "-d", "-s", "outer", "-x", "80", "-y", std::to_string(rows), client});
    }
    ~LockedTmux() {
        tmux(inner_, {"kill-server"});
        tmux(outer_, {"kill-server"});
        fs::remove_all(dir_);
    }
    std::string tmux(const std::string& socket, std::vector<std::string> args) const {
        args.insert(args.begin(), {"tmux", "-L", socket, "-f", "/dev/null"});
        return run(args);
    }
    bool innerClientAttached() const { return !tmux(inner_, {"list-clients"}).empty(); }
    void lock() const { tmux(inner_, {"lock-client"}); }
    void type(const std::string& keys) const { tmux(outer_, {"send-keys", "-t", "outer", keys}); }
    std::string pane() const { return tmux(outer_, {"capture-pane", "-p", "-t", "outer"}); }
    std::string file(const std::string& name) const { return readWholeFile(dir_ / name); }

    static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
        for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(50ms))
            if (condition()) return true;
        return condition();
    }

private:
    std::string outer_, inner_;
    fs::path dir_;
};

// `set -g lock-command 'kebabia --loop'`: a pane of 80 x 50 gets the show until a key, which gives the pane
// back to tmux; a pane of 80 x 24 (whose terminal draws no pictures) gets a line saying what it has and
// needs, and the lock ends at once, without the error screen's wait for a key.
TEST(TerminalShow, AsTmuxsLockScreenTheShowFillsAPaneThatFitsAndASmallerOneIsToldWhy) {
    {
        LockedTmux tmux(50);
        ASSERT_TRUE(LockedTmux::waitFor([&] { return tmux.innerClientAttached(); }, 10s));
        tmux.lock();
        EXPECT_TRUE(LockedTmux::waitFor([&] { return tmux.pane().find("\u2591") != std::string::npos; }, 20s))
            << "no plasma in the locked pane:\n" << tmux.pane();
        EXPECT_EQ(tmux.file("rc"), "") << "the show is still running";
        tmux.type("x");
        EXPECT_TRUE(LockedTmux::waitFor([&] { return !tmux.file("rc").empty(); }, 10s));
        EXPECT_EQ(tmux.file("rc"), "0\n");
        EXPECT_EQ(tmux.file("errors"), "");
    }
    {
        LockedTmux tmux(24);
        ASSERT_TRUE(LockedTmux::waitFor([&] { return tmux.innerClientAttached(); }, 10s));
        tmux.lock();
        EXPECT_TRUE(LockedTmux::waitFor([&] { return !tmux.file("rc").empty(); }, 10s))
            << "the lock screen waits:\n" << tmux.pane();
        EXPECT_EQ(tmux.file("rc"), "1\n");
        // Why no pictures (the terminal outside the pane was asked, and draws none), then what it has and needs.
        const std::vector<std::string> said = lines(tmux.file("errors"));
        ASSERT_EQ(said.size(), 2u) << tmux.file("errors");
        EXPECT_EQ(said[0].rfind("kebabia: no picture in the terminal: ", 0), 0u) << said[0];
        EXPECT_EQ(said[1].rfind("kebabia: the terminal has 80 x 24 and the show needs 80 x 50", 0), 0u) << said[1];
        EXPECT_EQ(tmux.pane().find("Hit any key"), std::string::npos) << tmux.pane();
    }
}

}  // namespace
