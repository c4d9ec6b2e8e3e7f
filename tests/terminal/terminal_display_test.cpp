// The terminal display against a pretend terminal on a pseudo-terminal: a child process runs a small program on
// it while the test answers its queries as a kitty-protocol terminal or a plain one (or never), honours or
// ignores its resize request, types keys, reads back everything the display wrote, fast or at a serial line's
// pace, stops reading for a while, signals the program, and looks at the terminal's settings afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clocks/real_time_clocks.h"
#include "platform/pc/code_page_437.h"
#include "platform/services.h"
#include "platform/terminal/terminal_display.h"
#include "platform/terminal/terminal_keys.h"
#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/write_queue.h"
#include "tests/support/ansi_screen.h"
#include "tests/support/test_peers.h"

namespace {

using namespace std::chrono_literals;

// The program in the child: shows 80 x 50, then reports each key it reads until 'q'.
void keyReporter(Platform::Machine& m) {
    selectTextMode(m);
    setScreenSize(m, 80, 50);
    printText(m, "ready");
    for (;;) {
        waitKeyOrEvent(m);
        const std::string key = readKey(m);
        if (key == "q") endProgram(m);
        printText(m, key.empty() ? "<nothing>" : "<" + key + ">");
    }
}

// A program whose every music step draws a new full screen of changing glyphs and colours, `framesWanted` of
// them (for ever when 0), then waits for 'q'; with `sayBye` it then says goodbye on the 25-row screen, as the
// show's farewell does.
constexpr int StepFrames = 40;
int framesWanted = StepFrames;
bool sayBye = false;
int framesDrawn = 0;

std::uint8_t patternByte(int frame, int offset) { return std::uint8_t((offset * 7 + frame * 13) ^ (offset >> 3)); }

void drawStep(Platform::Machine& m) {
    if (++framesDrawn < framesWanted || framesWanted == 0) playMusic(m, "o3c64d64e64");
    for (int offset = 0; offset < Pc::CellMemoryBytes; ++offset)
        writeScreenByte(m, offset, patternByte(framesDrawn, offset));
}

void stepper(Platform::Machine& m) {
    selectTextMode(m);
    setScreenSize(m, 80, 50);
    setPlayHandler(m, 1, [&m] { drawStep(m); });
    enablePlayEvent(m);
    playMusic(m, "mbmlt200p64");
    for (;;) {
        checkEvents(m);
        waitKeyOrEvent(m);
        checkEvents(m);
        if (readKey(m) == "q") break;
    }
    if (sayBye) {
        setScreenSize(m, 80, 25);
        clearScreen(m);
        printLine(m, "bye");
    }
    endProgram(m);
}

void endless(Platform::Machine& m) {
    framesWanted = 0;
    sayBye = true;
    stepper(m);
}

// A program too slow for its music: the play event is raised and never served, so every wait starts with
// it pending and returns at once. Keys must still be seen.
void alwaysPending(Platform::Machine& m) {
    selectTextMode(m);
    setScreenSize(m, 80, 50);
    setPlayHandler(m, 1, [] {});
    enablePlayEvent(m);
    playMusic(m, "mbt255p64p64p64");
    while (!Platform::MusicQueueTestPeer::eventPending(m.music)) waitKeyOrEvent(m);
    printText(m, "ready");
    for (;;) {
        waitKeyOrEvent(m);
        const std::string key = readKey(m);
        if (key == "q") endProgram(m);
        if (!key.empty()) printText(m, "<" + key + ">");
    }
}

// A short show for loops: its start on 80 x 50, a moment of music, then its farewell on 25 rows.
void shortShow(Platform::Machine& m) {
    selectTextMode(m);
    setScreenSize(m, 80, 50);
    printText(m, "run");
    playMusic(m, "mft255l32cdefg");  // in the foreground: returns once it has played
    setScreenSize(m, 80, 25);
    printLine(m, "bye");
    endProgram(m);
}

// Text as written, without the carriage returns that the pty's output processing may have doubled.
std::string withoutReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

struct PretendTerminal {
    bool kitty = false;          // answers the keyboard probe
    bool honoursResize = false;  // takes CSI 8 t
    int bytesPerRead = 65536;    // a slow terminal takes little at a time...
    int pauseMs = 0;             // ...and pauses between reads
    void (*program)(Platform::Machine&) = keyReporter;
    bool otherUser = false;        // runs as nobody, as after su: the pty's node does not open
    bool outputElsewhere = false;  // standard output is another terminal than the controlling one
    const char* term = "xterm-256color";
    bool errorsToPipe = false;  // standard error goes to a pipe the test reads, not to the terminal
    int loopRuns = -1;          // 0 or more: the program runs in a loop of that many runs (0: until a key)
    bool answers = true;        // answers the questions it reads (DA1, DA2, the kitty probe)
    int ignored = 0;            // a signal the program starts with ignored (as nohup leaves SIGHUP)
    Platform::TerminalPictures pictures = Platform::TerminalPictures::Chosen;  // its cells are 9 x 18 dots
    // What it says of its colours (OSC 4 ?): nothing; each one asked, as xterm does (its own, then the ones
    // set); or only those set, without their number, as tmux 3.3 does.
    enum class Palette { Silent, LikeXterm, LikeTmux } palette = Palette::Silent;
};

// The pretend xterm's own colours: ANSI colour n is rgb:n0n0/1111/2222.
std::string ownColour(int n) {
    const char digit = "0123456789abcdef"[n];
    return std::string("rgb:") + digit + '0' + digit + "0/1111/2222";
}

class Child {
public:
    Child(int columns, int rows, PretendTerminal terminal) : terminal_(terminal) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_xpixel = static_cast<unsigned short>(columns * 9);
        size.ws_ypixel = static_cast<unsigned short>(rows * 18);
        int errors[2] = {-1, -1};
        if (terminal.errorsToPipe && pipe(errors) != 0) return;
        // The settings to compare with are read before the child runs: once it runs, it may change them first.
        int slave = -1;
        if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
        tcgetattr(master_, &settingsBefore_);
        pid_ = fork();
        if (pid_ == 0) {
            close(master_);
            if (login_tty(slave) != 0) _exit(93);
            const rlimit noCore{0, 0};  // the crash signals below would leave a core file in the tree
            setrlimit(RLIMIT_CORE, &noCore);
            if (terminal.ignored) signal(terminal.ignored, SIG_IGN);
            if (terminal.errorsToPipe) dup2(errors[1], STDERR_FILENO);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("TERM", terminal.term, 1);
            unsetenv("COLORTERM");
            unsetenv("TMUX");
            if (terminal.outputElsewhere) {
                int otherMaster = -1, otherSlave = -1;
                if (openpty(&otherMaster, &otherSlave, nullptr, nullptr, nullptr) != 0) _exit(91);
                dup2(otherSlave, STDOUT_FILENO);
            }
            if (terminal.otherUser && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(92);
            Platform::TerminalSettings settings;
            settings.pictures = terminal.pictures;
            Platform::TerminalOpen open = Platform::openTerminalDisplay(settings);
            if (!open.display) {
                const std::string why = open.whyNot + "\n";
                [[maybe_unused]] auto n = write(STDERR_FILENO, why.data(), why.size());
                _exit(90);
            }
            if (terminal.loopRuns >= 0) {
                Platform::Loop loop(terminal.loopRuns);
                int status = 0;
                while (loop.again())
                    status = Platform::runProgram(*open.display, *Platform::openTimerClock(), terminal.program, loop);
                _exit(status);
            }
            const std::unique_ptr<Platform::Clock> clock = Platform::openRealTimeClock();
            _exit(Platform::runProgram(*open.display, *clock, terminal.program));
        }
        close(slave);
        if (terminal.errorsToPipe) {
            close(errors[1]);
            errors_ = errors[0];
        }
    }

    ~Child() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (errors_ >= 0) close(errors_);
    }

    // What the program wrote to standard error, once it has ended (errorsToPipe).
    std::string errors() const {
        std::string text;
        char buffer[4096];
        for (ssize_t n; errors_ >= 0 && (n = read(errors_, buffer, sizeof buffer)) > 0;)
            text.append(buffer, std::size_t(n));
        return text;
    }

    // Reads what the program writes, answering as the pretend terminal, until `until` holds for all of it.
    bool readUntil(const std::function<bool(const std::string&)>& until, int timeoutMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!until(output)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd in{master_, POLLIN, 0};
            if (poll(&in, 1, int(left.count())) <= 0) continue;
            char buffer[65536];
            if (terminal_.pauseMs) usleep(useconds_t(terminal_.pauseMs) * 1000);
            const ssize_t n = read(master_, buffer, std::size_t(std::min<int>(terminal_.bytesPerRead, sizeof buffer)));
            if (n <= 0) return until(output);
            output.append(buffer, std::size_t(n));
            answer();
        }
        return true;
    }
    bool readUntilContains(const std::string& text) {
        return readUntil([&](const std::string& out) { return out.find(text) != std::string::npos; });
    }

    void type(const std::string& bytes) { [[maybe_unused]] auto n = write(master_, bytes.data(), bytes.size()); }
    // Waits until the program has put its terminal in raw mode (no echo), as a wait for a key does once the
    // screen it asks on is written: a key typed before that would be echoed by the terminal itself.
    bool awaitRawMode() {
        for (const auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(1ms)) {
            termios settings{};
            if (tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) == 0) return true;
        }
        return false;
    }

    // Reads on until the program has ended, and then what it left unread; -1 if it did not end normally
    // (endingSignal() then says by which signal).
    int exitStatus() {
        if (!readUntil([&](const std::string&) { return reaped(); }, 10000)) {
            // The pty closed a moment before the program could be reaped (or it still runs).
            const std::optional<int> ended = waitWithoutReading(std::chrono::seconds(10));
            drain();
            return ended.value_or(-1);
        }
        drain();
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    // Waits for the program to end without reading anything it writes; nullopt if it runs on past `limit`.
    std::optional<int> waitWithoutReading(std::chrono::milliseconds limit) {
        for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(20)))
            if (reaped()) return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
        return std::nullopt;
    }

    // Once ended: the signal that ended it, 0 if none did.
    int endingSignal() const { return exited_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
    pid_t pid() const { return pid_; }
    // The pty's settings now are those it had before the program ran.
    bool settingsAsBefore() const {
        termios now{};
        tcgetattr(master_, &now);
        return now.c_iflag == settingsBefore_.c_iflag && now.c_oflag == settingsBefore_.c_oflag &&
               now.c_lflag == settingsBefore_.c_lflag && now.c_cflag == settingsBefore_.c_cflag &&
               std::memcmp(now.c_cc, settingsBefore_.c_cc, sizeof now.c_cc) == 0;
    }

    std::string output;

private:
    bool reaped() {
        if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return exited_;
    }

    // What is left in the pty once the program has gone: read until it is empty.
    void drain() {
        char buffer[65536];
        for (;;) {
            pollfd in{master_, POLLIN, 0};
            if (poll(&in, 1, 100) <= 0) return;
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) return;
            output.append(buffer, std::size_t(n));
        }
    }

    // Answers each question read so far, as xterm would: DA1 (and the DA2 before it at open, the kitty probe
    // before it at the start of the show), and the resize request (CSI 8 ; rows ; columns t) when it honours
    // that.
    void answer() {
        using Palette = PretendTerminal::Palette;
        for (std::size_t question; (question = output.find("\x1b[c", asked_)) != std::string::npos;) {
            const std::string_view asked = std::string_view(output).substr(asked_, question - asked_);
            const auto has = [&](std::string_view q) { return asked.find(q) != std::string_view::npos; };
            std::string reply;
            if (has("\x1b[>c")) reply += "\x1b[>41;330;0c";
            if (has("\x1b]4;0;?;1;?;") && terminal_.palette == Palette::LikeXterm)
                for (int n = 0; n < 16; ++n) reply += "\x1b]4;" + std::to_string(n) + ";" + ownColour(n) + "\x1b\\";
            if (has("\x1b]4;3;?\x1b\\")) {  // brown, asked again
                if (terminal_.palette == Palette::LikeXterm) reply += "\x1b]4;3;rgb:aaaa/5555/0000\x1b\\";
                if (terminal_.palette == Palette::LikeTmux) reply += "\x1b]4;rgb:aaaa/5555/0000\x07";
            }
            if (asked.ends_with("\x1b[?u") && terminal_.kitty) reply += "\x1b[?0u";
            if (terminal_.answers) type(reply + "\x1b[?62;22c");
            asked_ = question + 3;
        }
        for (std::size_t resize; (resize = output.find("\x1b[8;", resized_)) != std::string::npos;) {
            int rows = 0, columns = 0, length = 0;
            if (std::sscanf(output.c_str() + resize, "\x1b[8;%d;%dt%n", &rows, &columns, &length) < 2 || length == 0) {
                if (output.find_first_not_of("0123456789;", resize + 4) == std::string::npos) break;  // still coming
                resized_ = resize + 1;  // a cursor move to row 8, say
                continue;
            }
            if (terminal_.honoursResize) {
                winsize size{};
                size.ws_row = static_cast<unsigned short>(rows);
                size.ws_col = static_cast<unsigned short>(columns);
                ioctl(master_, TIOCSWINSZ, &size);
            }
            resized_ = resize + std::size_t(length);
        }
    }

    PretendTerminal terminal_;
    int master_ = -1;
    pid_t pid_ = -1;
    int errors_ = -1;
    bool exited_ = false;
    int status_ = 0;
    termios settingsBefore_{};
    std::size_t asked_ = 0, resized_ = 0;  // how far the output has been answered
};

// What the terminal was left with, read from the show's first refresh on: each begin of a synchronized
// update has one end, nothing cut inside a sequence or character, the alternate screen left and the cursor
// shown.
void expectGivenBack(const std::string& output) {
    const std::size_t start = output.find("\x1b[?2026h");
    ASSERT_NE(start, std::string::npos) << "the show never drew";
    TestTerminal::AnsiScreen screen(50, 80);
    screen.feed(std::string_view(output).substr(start));
    EXPECT_TRUE(screen.errors().empty()) << screen.errors().front();
    EXPECT_FALSE(screen.midSequence()) << "the stream ends inside a sequence or character";
    EXPECT_EQ(screen.openSyncs, 0) << "a synchronized update left open";
    EXPECT_FALSE(screen.alternateScreen);
    EXPECT_TRUE(screen.cursorVisible);
}

}  // namespace

TEST(TerminalDisplay, KittyProtocolIsPushedWhenOfferedAndPoppedBeforeLeaving) {
    Child child(80, 50, {true, false});
    ASSERT_TRUE(child.readUntilContains("\x1b[>11u")) << "no push after the kitty reply";
    ASSERT_TRUE(child.readUntilContains("ready"));
    child.type("\x1b[57441;2u");  // Shift alone: ends the wait, reads nothing
    ASSERT_TRUE(child.readUntilContains("<nothing>"));
    child.type("\x1b[57441;1:3u\x1b[120u");  // its release (no key), then 'x'
    ASSERT_TRUE(child.readUntilContains("<x>"));
    child.type("q");
    EXPECT_EQ(child.exitStatus(), 0);
    const std::size_t pop = child.output.rfind("\x1b[<u"), leave = child.output.rfind("\x1b[?1049l");
    ASSERT_NE(pop, std::string::npos);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_LT(pop, leave) << "the keyboard stack belongs to the alternate screen: pop there";
    EXPECT_EQ(child.output.find("<nothing>", child.output.find("<x>")), std::string::npos);
}

TEST(TerminalDisplay, PlainTerminalGetsNoKeyboardProtocol) {
    Child child(80, 50, {false, false});
    ASSERT_TRUE(child.readUntilContains("ready"));
    child.type("\x1b[A");  // Up: a zero (drawn blank) and scan code 0x48, 'H'
    ASSERT_TRUE(child.readUntilContains("< H>"));
    child.type("q");
    EXPECT_EQ(child.exitStatus(), 0);
    EXPECT_EQ(child.output.find("\x1b[>11u"), std::string::npos);
    EXPECT_EQ(child.output.find("\x1b[<u"), std::string::npos);
    // Leaving puts back what entering changed, and ends no update that is not open (kitty logs each one).
    for (const char* mode : {"\x1b[?1049l", "\x1b[?25h", "\x1b[?7h", "\x1b[0m"})
        EXPECT_NE(child.output.rfind(mode), std::string::npos) << "missing " << mode + 1;
    expectGivenBack(child.output);
    EXPECT_TRUE(child.settingsAsBefore());
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A loop's runs follow one another in the show: the terminal is taken once and given back once, after the
// last farewell (each held two seconds), in text or in pictures; a key during a hold ends the loop there.
TEST(TerminalDisplay, ALoopKeepsTheTerminalFromRunToRunAndAKeyInAHoldEndsIt) {
    {
        PretendTerminal looping;
        looping.program = shortShow;
        looping.loopRuns = 3;
        Child child(80, 50, looping);
        EXPECT_EQ(child.exitStatus(), 0);
        EXPECT_EQ(occurrences(child.output, "run"), 3u) << child.output;
        EXPECT_EQ(occurrences(child.output, "\x1b[?1049h"), 1u) << "the alternate screen entered once";
        EXPECT_EQ(occurrences(child.output, "\x1b[?1049l"), 1u) << "and left once";
        EXPECT_GT(child.output.find("\x1b[?1049l"), child.output.rfind("run")) << "after the last run";
    }
    {
        // The same as pictures, in a terminal too small for the text: the picture goes once, at the end.
        PretendTerminal pictures;
        pictures.program = shortShow;
        pictures.loopRuns = 3;
        pictures.pictures = Platform::TerminalPictures::Kitty;
        Child child(80, 24, pictures);
        EXPECT_EQ(child.exitStatus(), 0);
        EXPECT_EQ(occurrences(child.output, "\x1b[?1049h"), 1u);
        EXPECT_EQ(occurrences(child.output, "\x1b[?1049l"), 1u);
        EXPECT_GE(occurrences(child.output, "\x1b_Ga=T,"), 6u) << "each run's screen and farewell as pictures";
        const std::size_t gone = child.output.find("\x1b_Ga=d,");
        EXPECT_EQ(occurrences(child.output, "\x1b_Ga=d,"), 1u) << "the picture taken away once";
        EXPECT_GT(gone, child.output.rfind("\x1b_Ga=T,"));
        EXPECT_LT(gone, child.output.find("\x1b[?1049l"));
    }
    {
        PretendTerminal forEver;
        forEver.program = shortShow;
        forEver.loopRuns = 0;
        Child child(80, 50, forEver);
        ASSERT_TRUE(child.readUntilContains("bye"));
        child.type("x");
        EXPECT_EQ(child.exitStatus(), 0) << "the key in the farewell's hold did not end the loop";
        EXPECT_EQ(occurrences(child.output, "run"), 1u);
        EXPECT_NE(child.output.find("bye", child.output.find("\x1b[?1049l")), std::string::npos)
            << "the farewell is left on the normal screen, as after one show";
    }
}

// Where the terminal takes the PC's colours as its 16 (it says so when asked again after they are set as the
// show is taken), the show paints with the short SGR alone; either way the terminal gets its own colours back
// as they were, and its tab stops every eighth column.
TEST(TerminalDisplay, ThePcPaletteIsUsedWhereTheTerminalTakesItAndItsOwnIsGivenBack) {
    using Palette = PretendTerminal::Palette;
    const struct {
        Palette palette;
        bool taken;
        const char* givenBack;  // between the last refresh and leaving the alternate screen
    } cases[] = {
        {Palette::LikeXterm, true, nullptr},  // each colour set to the terminal's own
        {Palette::LikeTmux, true, "\x1b]104\x1b\\"},
        {Palette::Silent, false, "\x1b]104\x1b\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "palette " << int(c.palette));
        PretendTerminal terminal;
        terminal.palette = c.palette;
        terminal.program = stepper;
        Child child(80, 50, terminal);
        ASSERT_TRUE(child.readUntilContains("\x1b[?2026l"));
        child.readUntil([](const std::string&) { return false; }, 500);  // reading and answering, some frames
        child.type("q");
        EXPECT_EQ(child.exitStatus(), 0);
        const std::size_t show = child.output.find("\x1b[?2026h"), left = child.output.rfind("\x1b[?1049l");
        ASSERT_NE(show, std::string::npos);
        ASSERT_NE(left, std::string::npos);
        // Painted over whole once the terminal has said it took them (a clear, then every cell), and with them
        // from then on.
        const std::size_t whole = child.output.rfind("\x1b[0m\x1b[2J", left);
        ASSERT_GT(whole, show);
        const std::string painted = child.output.substr(whole, child.output.rfind("\x1b[?2026l", left) - whole);
        EXPECT_EQ(painted.find("38;5;") == std::string::npos, c.taken) << "xterm-256color: 256 colours unless taken";

        TestTerminal::AnsiScreen screen(50, 80);
        screen.feed(child.output);  // the questions at the start are not the test terminal's to know: errors
        EXPECT_EQ(screen.tabStops(), (std::vector<int>{8, 16, 24, 32, 40, 48, 56, 64, 72}));
        if (c.palette == Palette::LikeXterm) {
            std::array<std::optional<std::uint32_t>, 16> own;
            for (int n = 0; n < 16; ++n) own[std::size_t(n)] = std::uint32_t(n * 0x10 << 16 | 0x1122);
            EXPECT_EQ(screen.palette(), own);
        } else {
            EXPECT_EQ(screen.palette(), (std::array<std::optional<std::uint32_t>, 16>{}));
            const std::string leaving = child.output.substr(show);
            EXPECT_NE(leaving.find(c.givenBack), std::string::npos);
        }
    }
}

TEST(TerminalDisplay, TooSmallTerminalIsAskedToResizeAndSetBackAfterwards) {
    Child child(80, 24, {false, true});
    ASSERT_TRUE(child.readUntilContains("ready")) << "the show did not start after the resize";
    EXPECT_EQ(child.output.find("\x1b[8;50;80t"), 0u) << "the request comes first, before anything visible";
    child.type("q");
    EXPECT_EQ(child.exitStatus(), 0);
    const std::size_t back = child.output.rfind("\x1b[8;24;80t");
    ASSERT_NE(back, std::string::npos) << "size not set back";
    EXPECT_GT(back, child.output.rfind("\x1b[?1049l"));
}

TEST(TerminalDisplay, TooSmallTerminalThatStaysSmallTakesTheErrorPath) {
    Child child(80, 24, {false, false});
    ASSERT_TRUE(child.readUntilContains("Hit any key to return to system"));
    EXPECT_NE(child.output.find("setScreenSize (80, 50): the terminal has 80 x 24"), std::string::npos);
    child.type(" ");
    EXPECT_EQ(child.exitStatus(), 1) << "nothing was shown";
    EXPECT_EQ(child.output.find("\x1b[?1049h"), std::string::npos) << "no alternate screen for the error path";
    // A terminal may follow the request after the display stopped waiting for it: set back all the same.
    const std::size_t back = child.output.rfind("\x1b[8;24;80t");
    ASSERT_NE(back, std::string::npos) << "size not set back";
    EXPECT_GT(back, child.output.find("Hit any key to return to system"));
}

TEST(TerminalDisplay, KeysAreSeenWhenEveryWaitStartsWithTheEventPending) {
    PretendTerminal busy;
    busy.program = alwaysPending;
    Child child(80, 50, busy);
    ASSERT_TRUE(child.readUntilContains("ready"));
    child.type("x");
    ASSERT_TRUE(child.readUntilContains("<x>")) << "a key typed while the event is pending was never read";
    child.type("q");
    EXPECT_EQ(child.exitStatus(), 0);
}

TEST(TerminalDisplay, TerminalWhoseNodeDoesNotOpenIsReachedThroughDevTty) {
    if (geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
    {
        PretendTerminal afterSu;
        afterSu.otherUser = true;
        Child child(80, 50, afterSu);
        ASSERT_TRUE(child.readUntilContains("ready")) << "the show did not start on its own terminal: " << child.output;
        child.type("q");
        EXPECT_EQ(child.exitStatus(), 0);
    }
    {
        // /dev/tty is another terminal than standard output: it must not be drawn on.
        PretendTerminal elsewhere;
        elsewhere.otherUser = elsewhere.outputElsewhere = true;
        Child child(80, 50, elsewhere);
        EXPECT_EQ(child.exitStatus(), 90);
        EXPECT_NE(child.output.find("cannot open /dev/pts/"), std::string::npos) << child.output;
        EXPECT_EQ(child.output.find("\x1b[?1049h"), std::string::npos);
    }
}

// A terminal that answers the questions, and one that never does: both get the last frame whole, however
// far behind they are, in merged refreshes.
TEST(TerminalDisplay, SlowTerminalGetsMergedRefreshesAndTheWholeLastFrame) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answers" : "never answers");
        // About 100 KB/s, against the several hundred a full-screen change every step needs.
        PretendTerminal slow;
        slow.bytesPerRead = 2048;
        slow.pauseMs = 20;
        slow.program = stepper;
        slow.answers = answers;
        Child child(80, 50, slow);
        // The last frame is drawn when the music has played its steps, however far behind the terminal is;
        // its refresh comes once the earlier one has been taken.
        const auto lastFrameShown = [](const std::string& out) {
            const std::size_t start = out.find("\x1b[?2026h");
            if (start == std::string::npos) return false;
            TestTerminal::AnsiScreen screen(50, 80);
            screen.feed(std::string_view(out).substr(start));
            if (screen.openSyncs != 0) return false;
            const auto anyColour = [](const TestTerminal::Colour&, int) { return true; };
            for (int cell = 0; cell < 4000; ++cell) {
                if (!TestTerminal::showsPcCell(screen.at(cell / 80, cell % 80), patternByte(StepFrames, 2 * cell),
                                               patternByte(StepFrames, 2 * cell + 1), anyColour))
                    return false;
            }
            return screen.errors().empty();
        };
        ASSERT_TRUE(child.readUntil(lastFrameShown, 20000)) << "the last frame never arrived whole";
        // Refreshes, not counting the parts that the flow control hands a large one over in.
        int refreshes = 0;
        for (std::size_t at = 0; (at = child.output.find("\x1b[?2026l\x1b[c", at)) != std::string::npos; ++at)
            ++refreshes;
        EXPECT_LT(refreshes, StepFrames) << "a slow terminal gets merged refreshes, not one per frame";
        if (!answers) {
            EXPECT_EQ(refreshes, 0) << "a terminal that does not answer at the start is asked nothing more";
        }
        child.type("q");
        EXPECT_EQ(child.exitStatus(), 0);
        expectGivenBack(child.output);
    }
}

// A terminal whose reader stops (a stalled ssh link) in the middle of the show, and the key that ends it comes
// while it is stalled; the reader comes back before the program gives up, or only after. Either way the
// terminal then reads no more than the flow control's budget of refreshes, cut between two sequences, then
// everything given back, then the farewell, and nothing else.
TEST(TerminalDisplay, ATerminalThatStopsReadingGetsItsRestoreWholeAndLast) {
    for (const std::chrono::milliseconds stall : {2000ms, 6500ms}) {
        const bool givenUp = stall.count() > Terminal::GiveBackWaitMs;
        SCOPED_TRACE(givenUp ? "the reader comes back after the program gave up" : "the reader comes back in time");
        PretendTerminal stalled;
        stalled.program = endless;
        stalled.errorsToPipe = true;
        Child child(80, 50, stalled);
        ASSERT_TRUE(child.readUntil([](const std::string& out) {
            const std::size_t first = out.find("\x1b[?2026l");
            return first != std::string::npos && out.find("\x1b[?2026l", first + 1) != std::string::npos;
        })) << "the show never drew";
        const std::size_t readBeforeTheStall = child.output.size();
        std::this_thread::sleep_for(500ms);  // nothing read: frames pile up in what the link holds
        child.type("q");
        std::this_thread::sleep_for(stall);  // still nothing read, past the moment the program wants to end
        EXPECT_EQ(child.exitStatus(), 0);
        expectGivenBack(child.output);
        EXPECT_TRUE(child.settingsAsBefore());
        EXPECT_LE(child.output.size() - readBeforeTheStall, Terminal::WriteQueue::MaxBudget + 256)
            << "in flight when the terminal stalled: a pty's whole buffer leaves no room for what gives it back";
        const std::size_t left = child.output.rfind("\x1b[?1049l");
        ASSERT_NE(left, std::string::npos);
        EXPECT_EQ(withoutReturns(child.output.substr(left + 8)), "bye\n")
            << "after giving the terminal back, the farewell alone";
        if (givenUp)
            EXPECT_NE(child.errors().find("kebabia: the terminal read nothing for 5 s; it is given back whole once it "
                                          "reads again"),
                      std::string::npos)
                << child.errors();
        else EXPECT_EQ(child.errors(), "") << "the terminal read everything in the end";
    }
}

// A reader that never comes back: the program ends all the same, a bounded while later, and says so where the
// user may still see it.
TEST(TerminalDisplay, ATerminalThatNeverReadsAgainIsToldAboutOnStandardError) {
    PretendTerminal gone;
    gone.program = endless;
    gone.errorsToPipe = true;
    Child child(80, 50, gone);
    ASSERT_TRUE(child.readUntilContains("\x1b[?2026l")) << "the show never drew";
    std::this_thread::sleep_for(500ms);
    child.type("q");
    const std::optional<int> status = child.waitWithoutReading(30s);
    ASSERT_TRUE(status) << "still running 30 s after the key, its terminal stalled";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(child.errors().find("kebabia: the terminal read nothing for "), std::string::npos) << child.errors();
}

// A serial line at 9600 baud (960 bytes a second): the terminal has little more than the flow control's budget
// to read after the key before it is given back, not the pty's whole buffer (about 18 KB, 20 s of the line).
TEST(TerminalDisplay, ASlowLinkIsGivenBackSoonAfterTheKey) {
    PretendTerminal serial;
    serial.program = endless;
    serial.bytesPerRead = 48;
    serial.pauseMs = 50;
    serial.errorsToPipe = true;
    Child child(80, 50, serial);
    // Long enough for the budget to come down to the link's pace from where it starts.
    child.readUntil([](const std::string&) { return false; }, 3000);
    const std::size_t atKey = child.output.size();
    child.type("q");
    ASSERT_TRUE(child.readUntil(
        [atKey](const std::string& out) { return out.find("\x1b[?1049l", atKey) != std::string::npos; }, 30000))
        << "not given back 30 s after the key";
    const std::size_t read = child.output.find("\x1b[?1049l", atKey) + 8 - atKey;
    EXPECT_LT(read, 2 * Terminal::WriteQueue::StartBudget) << "bytes still to read after the key";
    EXPECT_EQ(child.exitStatus(), 0);
    expectGivenBack(child.output);
}

// Every signal whose default action ends the program gives the terminal back first, then ends it as that
// signal does; one the program was started with ignored (nohup) stays ignored.
TEST(TerminalDisplay, EverySignalThatEndsTheProgramGivesTheTerminalBackFirst) {
    std::vector<int> ending = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGSEGV, SIGABRT,   SIGBUS,   SIGFPE,
                               SIGILL,  SIGTRAP,   SIGSYS,  SIGPIPE, SIGALRM, SIGUSR1,   SIGUSR2,  SIGXCPU,
                               SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX};
    for (const int signal : ending) {
        SCOPED_TRACE(std::string("signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")");
        PretendTerminal terminal;
        terminal.program = endless;
        Child child(80, 50, terminal);
        ASSERT_TRUE(child.readUntil([](const std::string& out) {
            const std::size_t first = out.find("\x1b[?2026l");
            return first != std::string::npos && out.find("\x1b[?2026l", first + 1) != std::string::npos;
        })) << "the show never drew";
        kill(child.pid(), signal);
        EXPECT_EQ(child.exitStatus(), -1);
        EXPECT_EQ(child.endingSignal(), signal);
        expectGivenBack(child.output);
        EXPECT_TRUE(child.settingsAsBefore());
    }
    PretendTerminal nohup;
    nohup.program = endless;
    nohup.ignored = SIGHUP;
    Child child(80, 50, nohup);
    ASSERT_TRUE(child.readUntilContains("\x1b[?2026l"));
    kill(child.pid(), SIGHUP);
    std::this_thread::sleep_for(200ms);
    child.type("q");
    EXPECT_EQ(child.exitStatus(), 0) << "SIGHUP was ignored when the program started";
    expectGivenBack(child.output);
}

// A terminal that cannot move its cursor, or not with the sequences the show writes (a VT52 moves it with
// ESC Y), gets no escape sequence at all: the error path, as plain text.
TEST(TerminalDisplay, ADumbTerminalGetsTheErrorPathAsPlainText) {
    const struct {
        const char* term;
        const char* why;
    } cases[] = {{"dumb", "TERM=dumb has no cursor moves"}, {"vt52", "TERM=vt52: no ANSI cursor moves"}};
    for (const auto& c : cases) {
        PretendTerminal dumb;
        dumb.term = c.term;
        Child child(80, 50, dumb);
        ASSERT_TRUE(child.readUntilContains("Hit any key to return to system")) << c.term;
        ASSERT_TRUE(child.awaitRawMode());
        child.type(" ");
        EXPECT_EQ(child.exitStatus(), 1);
        EXPECT_EQ(withoutReturns(child.output), "Illegal function call in setScreenSize (80, 50): " +
                                                    std::string(c.why) + "\n\nHit any key to return to system\n");
    }
}

// The terminal's keys while the show is in a window: a child on a pty takes them; each key typed is reported,
// at once and without an echo, and wakes the display; a line written meanwhile ends as the terminal ends lines;
// then the terminal's settings are as they were.
TEST(TerminalKeys, KeysTypedAreReportedWithoutAnEchoAndTheTerminalIsGivenBack) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    winsize size{24, 80, 0, 0};
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        close(report[0]);
        termios before{}, after{};
        tcgetattr(STDIN_FILENO, &before);
        std::atomic<int> wakes{0};
        std::string got;
        Platform::Keyboard keyboard;
        {
            const std::unique_ptr<Platform::TerminalKeys> keys = Platform::takeTerminalKeys(keyboard, [&] { ++wakes; });
            if (!keys) _exit(90);
            [[maybe_unused]] auto n = write(report[1], "ready\n", 6);
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (keyboard.keyDownCount() < 3 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(1ms);
            for (std::string key; !(key = keyboard.readKey()).empty();)
                got += key[0] ? key : "scan " + std::to_string(int(key[1]));
            got += ";";
            // What the program writes meanwhile (a window's farewell text) keeps the terminal's line ends.
            [[maybe_unused]] auto m = write(STDOUT_FILENO, "kux\n", 4);
        }
        tcgetattr(STDIN_FILENO, &after);
        got += wakes.load() > 0 ? "woken;" : "not woken;";
        got += std::memcmp(&before, &after, sizeof before) == 0 ? "given back" : "settings changed";
        [[maybe_unused]] auto n = write(report[1], got.data(), got.size());
        _exit(0);
    }
    close(report[1]);
    std::string reported;
    char buffer[256];
    const auto readReport = [&](const std::string& until) {
        for (ssize_t n; reported.find(until) == std::string::npos && (n = read(report[0], buffer, sizeof buffer)) > 0;)
            reported.append(buffer, std::size_t(n));
    };
    readReport("ready\n");
    ASSERT_EQ(reported, "ready\n");
    [[maybe_unused]] auto n = write(master, "a\x1b[Ab", 5);  // no Enter: raw mode reads each key at once
    readReport("given back");
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(reported, "ready\nascan 72b;woken;given back");
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string echoed;
    for (ssize_t r; (r = read(master, buffer, sizeof buffer)) > 0;) echoed.append(buffer, std::size_t(r));
    EXPECT_EQ(echoed, "kux\r\n") << "the keys were echoed onto the terminal, or the line end came out raw";
    close(master);
}
