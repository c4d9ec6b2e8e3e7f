// kebabia's options, each tried on the real program in a tmux pane (and a private Xvfb where a window is
// wanted), and the lines it leaves on the terminal after the show.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal/colour_mode.h"
#include "tests/support/ansi_screen.h"
#include "tests/support/test_files.h"
#include "tests/support/text_lines.h"
#include "tests/window/x_session.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using TestText::lines;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// A private tmux server with one pane that runs a shell command line in a folder of its own, without a
// graphical display and with SDL's silent audio driver unless `environment` says otherwise, then prints
// "rc=N" and stays, so that the pane can be read after the program.
class Pane {
public:
    Pane(int columns, int rows, const std::string& command,
         const std::map<std::string, std::string>& environment = {}) {
        static int counter = 0;
        const std::string id = std::to_string(getpid()) + "-" + std::to_string(++counter);
        socket_ = "kebabia-options-" + id;
        dir_ = fs::temp_directory_path() / ("kebabia-options-" + id);
        fs::create_directories(dir_);
        std::map<std::string, std::string> env = {{"SDL_AUDIODRIVER", "dummy"}};
        for (const auto& [name, value] : environment) env[name] = value;
        std::ofstream script(dir_ / "run.sh");
        script << "cd '" << dir_.string() << "'\nunset DISPLAY WAYLAND_DISPLAY\n";
        for (const auto& [name, value] : env) script << "export " << name << "='" << value << "'\n";
        // The program in a sanitizer build: the X libraries that SDL unloads leave leaks it cannot name.
        script << "export ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\"\n"
               << command << "\necho \"rc=$?\"\nexec sleep 600\n";
        script.close();
        tmux("new-session -d -s show -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " \"sh '" +
             (dir_ / "run.sh").string() + "'\"");
    }
    ~Pane() {
        tmux("kill-server");
        fs::remove_all(dir_);
    }

    std::string tmux(const std::string& arguments) const {
        return XSession::capture("env -u TMUX tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null")
            .value_or("");
    }
    // The pane's rows, lines that wrapped joined again.
    std::vector<std::string> screen() const { return lines(tmux("capture-pane -p -J -t show")); }
    std::string colouredScreen() const { return tmux("capture-pane -e -N -p -t show"); }
    void keys(const std::string& keys) const { tmux("send-keys -t show " + keys); }

    bool shows(const std::string& text) const {
        for (const std::string& line : screen())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    bool waitForText(const std::string& text, std::chrono::milliseconds timeout = 10s) const {
        return waitFor([&] { return shows(text); }, timeout);
    }
    // "rc=N" once the command has ended, "" if it has not within `timeout`.
    std::string waitForExit(std::chrono::milliseconds timeout = 10s) const {
        std::string status;
        waitFor(
            [&] {
                for (const std::string& line : screen())
                    if (line.rfind("rc=", 0) == 0) status = line;
                return !status.empty();
            },
            timeout);
        return status;
    }
    // The rows after the one that starts with `text`, up to the rc= line.
    std::vector<std::string> after(const std::string& text) const {
        std::vector<std::string> out;
        bool found = false;
        for (const std::string& line : screen()) {
            if (line.rfind("rc=", 0) == 0) break;
            if (found) out.push_back(line);
            found = found || line.rfind(text, 0) == 0;
        }
        return out;
    }
    bool showsShade() const { return shows("\u2591"); }
    // The shared libraries mapped by the program the pane's shell runs now (the shell's first child).
    std::string programMaps() const {
        const std::string shell = lines(tmux("display-message -p -t show '#{pane_pid}'")).front();
        std::string child;
        std::ifstream(fs::path("/proc") / shell / "task" / shell / "children") >> child;
        std::ifstream maps(fs::path("/proc") / child / "maps");
        return std::string(std::istreambuf_iterator<char>(maps), {});
    }
    const fs::path& dir() const { return dir_; }

private:
    std::string socket_;
    fs::path dir_;
};

const std::string Program = KEBABIA_PROGRAM;

const std::string NoDisplay = "kebabia: no window: no graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
// A tmux pane is asked for pictures through tmux; these panes have no client and no passthrough.
const std::string NoPictures =
    "kebabia: no picture in the terminal: tmux passes none on unless asked to (tmux set -g allow-passthrough on)";
const std::string TooSmall =
    "kebabia: the terminal has 80 x 24 and the show needs 80 x 50: enlarge it (in tmux: tmux resize-window -y 50, "
    "and make room for tmux's status line with tmux set status off or a terminal of 51 rows), or run kebabia "
    "--window on a desktop";
// The same on the error screen, below its prompt, before the key is pressed; no command broken over two rows.
const std::vector<std::string> TooSmallOnScreen = {
    "",
    "The terminal has 80 x 24 and the show needs 80 x 50: enlarge it (in tmux:",
    "tmux resize-window -y 50, and make room for tmux's status line with",
    "tmux set status off or a terminal of 51 rows), or run kebabia --window on a",
    "desktop.",
};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// --help fits the 80 x 24 terminal it is asked from, with the shell's line after it; the version comes from the
// build; a bad option leaves nothing on standard output, and on standard error one line naming it and where to
// read more (the GNU way), with status 2.
TEST(Options, HelpVersionAndABadOption) {
    const struct {
        std::string arguments;
        std::string firstLine;  // on the pane: standard output
        std::string rc;
        std::string firstError;  // standard error's first line
    } cases[] = {
        {"--help", "Usage: kebabia [OPTION]...", "rc=0", ""},
        {"-h", "Usage: kebabia [OPTION]...", "rc=0", ""},
        {"--version", "kebabia " KEBABIA_VERSION, "rc=0", ""},
        {"-V", "kebabia " KEBABIA_VERSION, "rc=0", ""},
        {"--colours=8", "rc=2", "rc=2", "kebabia: --colours: '8' is not one of 24bit, 256, 16"},
        {"--window --terminal", "rc=2", "rc=2", "kebabia: --terminal and --window cannot be used together"},
        {"now", "rc=2", "rc=2", "kebabia: unexpected argument 'now': kebabia takes options only"},
        {"--frobnicate", "rc=2", "rc=2", "kebabia: unknown option '--frobnicate'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        Pane pane(80, 24, "'" + Program + "' " + c.arguments + " 2>errors");
        EXPECT_EQ(pane.waitForExit(), c.rc);
        const std::vector<std::string> screen = pane.screen();
        ASSERT_FALSE(screen.empty());
        EXPECT_EQ(screen.front(), c.firstLine) << "nothing scrolled away above it";
        const std::vector<std::string> errors = lines(readWholeFile(pane.dir() / "errors"));
        if (c.firstError.empty()) {
            EXPECT_TRUE(errors.empty()) << errors.front();
            continue;
        }
        EXPECT_EQ(errors, (std::vector<std::string>{c.firstError, "Try 'kebabia --help' for more information."}));
    }
}

// Without a window to go to, a pane that is too small takes the error path, whose screen says what would make
// room before the key is pressed; once the terminal is given back the program says why there was no window
// and again what would make room, and what it says works.
TEST(Options, ATooSmallPaneIsToldWhatItNeedsAndTheHintWorks) {
    {
        Pane pane(80, 24, "'" + Program + "'");
        ASSERT_TRUE(pane.waitForText("desktop.")) << pane.tmux("capture-pane -p");
        EXPECT_EQ(pane.after("Hit any key"), TooSmallOnScreen);
        EXPECT_FALSE(pane.shows("kebabia:")) << "nothing is said before the terminal is given back";
        pane.keys("x");
        EXPECT_EQ(pane.waitForExit(), "rc=1");
        EXPECT_EQ(pane.after("Hit any key"),
                  (TooSmallOnScreen + std::vector<std::string>{NoPictures, NoDisplay, TooSmall}));
    }
    Pane pane(80, 24, "tmux resize-window -y 50 && '" + Program + "'");
    EXPECT_TRUE(waitFor([&] { return pane.showsShade(); }, 10s)) << pane.tmux("capture-pane -p");
    pane.keys("x");
    EXPECT_EQ(pane.waitForExit(), "rc=0");
    EXPECT_TRUE(pane.after("rc=").empty());
}

// With a graphical display at hand: --terminal keeps to a pane that is too small (the error path, no window),
// and --window leaves a pane that would fit for a window.
TEST(Options, TerminalAndWindowKeepToTheirDisplay) {
    XSession::Xvfb xvfb;
    ASSERT_TRUE(xvfb.running()) << xvfb.error();
    const std::string findWindow = "DISPLAY=" + xvfb.display() + " xdotool search --name '^kebabia$' 2>/dev/null";
    {
        Pane pane(80, 24, "'" + Program + "' --terminal", {{"DISPLAY", xvfb.display()}});
        ASSERT_TRUE(pane.waitForText("Hit any key to return to system")) << pane.tmux("capture-pane -p");
        EXPECT_FALSE(XSession::capture(findWindow)) << "a window opened";
        pane.keys("x");
        EXPECT_EQ(pane.waitForExit(), "rc=1");
        EXPECT_EQ(pane.after("Hit any key"), (TooSmallOnScreen + std::vector<std::string>{NoPictures, TooSmall}))
            << "no window was tried";
    }
    Pane pane(80, 50, "'" + Program + "' --window", {{"DISPLAY", xvfb.display()}});
    std::optional<std::string> windows;
    ASSERT_TRUE(waitFor([&] { return (windows = XSession::capture(findWindow)).has_value(); }, 20s));
    std::this_thread::sleep_for(2s);  // past the lead-in: the plasma would be in the pane by now
    EXPECT_FALSE(pane.showsShade()) << "the show is in the window only";
    XSession::capture("DISPLAY=" + xvfb.display() + " xdotool key --window " + windows->substr(0, windows->find('\n')) +
                      " x");
    EXPECT_EQ(pane.waitForExit(20s), "rc=0");
}

// The display asked for is not there: the error path goes to standard output, and why follows on standard
// error.
TEST(Options, TheDisplayAskedForIsNotThere) {
    {
        Pane pane(80, 50, "'" + Program + "' --window");
        EXPECT_EQ(pane.waitForExit(), "rc=1");
        EXPECT_EQ(pane.after("Illegal function call in setScreenSize (80, 50): no window"),
                  (std::vector<std::string>{"", "Hit any key to return to system", NoDisplay}));
    }
    Pane pane(80, 50, "'" + Program + "' --terminal > output");
    EXPECT_EQ(pane.waitForExit(), "rc=1");
    EXPECT_EQ(pane.screen().front(), "kebabia: no terminal: standard output is not a terminal");
    EXPECT_NE(readWholeFile(pane.dir() / "output").find("Illegal function call in setScreenSize (80, 50): no terminal"),
              std::string::npos);
}

// --mute opens no sound device at all (SDL's disk driver would write its file), and the show still runs; a
// device that cannot be opened is named after the show.
// Muted, no device is opened, and SDL is not even mapped: the program is linked without it and opens it when
// the sound or a window needs it.
TEST(Options, MuteOpensNoDeviceAndAMissingDeviceIsReported) {
    const struct {
        std::string what, arguments, driver;
        bool soundFile;
        std::vector<std::string> afterShow;
    } cases[] = {
        {"muted", "--mute", "disk", false, {}},
        {"not muted", "", "disk", true, {}},
        {"no device",
         "",
         "no-such-driver",
         false,
         {"kebabia: no sound: no audio device could be opened (Audio target 'no-such-driver' not available)"}},
    };
    EXPECT_EQ(XSession::capture("ldd '" + Program + "'").value_or("libSDL2").find("libSDL2"), std::string::npos)
        << "the program is linked with SDL";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pane pane(80, 50, "'" + Program + "' " + c.arguments + "; printf 'after\\n'",
                  {{"SDL_AUDIODRIVER", c.driver}, {"SDL_DISKAUDIOFILE", "sound.raw"}});
        ASSERT_TRUE(waitFor([&] { return pane.showsShade(); }, 10s)) << pane.tmux("capture-pane -p");
        // The plasma moves on.
        const std::vector<std::string> first = pane.screen();
        EXPECT_TRUE(waitFor([&] { return pane.screen() != first; }, 5s));
        EXPECT_EQ(pane.programMaps().find("libSDL2") != std::string::npos, c.arguments.empty())
            << "SDL mapped while muted, or not while the sound plays";
        pane.keys("x");
        EXPECT_EQ(pane.waitForExit(), "rc=0");
        const std::vector<std::string> screen = pane.screen();
        ASSERT_FALSE(screen.empty());
        EXPECT_EQ(std::vector<std::string>(screen.begin(), screen.end() - 2), c.afterShow);
        EXPECT_EQ(fs::exists(pane.dir() / "sound.raw"), c.soundFile);
    }
}

// --colours overrides the choice, which in tmux would be 24-bit. tmux takes the PC's palette as its 16
// colours, and every choice then paints with those, each exactly; GNU screen does not, and there the choice
// is what the show paints with.
TEST(Options, ColoursOverrideTheTerminalsChoiceWhereThePcPaletteIsNotTaken) {
    using Kind = TestTerminal::Colour::Kind;
    const std::set<std::uint32_t> palette256(Terminal::PcColour256.begin(), Terminal::PcColour256.end());
    const auto sixteen = [](const TestTerminal::Colour& c) { return c.kind == Kind::Indexed && c.value < 16; };
    const std::string inScreen = "printf 'startup_message off\\n' > screenrc; mkdir -m 700 screens; "
                                 "SCREENDIR=\"$PWD/screens\" screen -c screenrc ";
    const struct {
        std::string command;
        std::function<bool(const TestTerminal::Colour&)> allowed;
    } cases[] = {
        {"'" + Program + "' --colours 24bit", sixteen},
        {"'" + Program + "' --colours 256", sixteen},
        {"'" + Program + "' --colours 16", sixteen},
        {inScreen + "'" + Program + "' --colours 256",
         [&](const TestTerminal::Colour& c) { return c.kind == Kind::Indexed && palette256.count(c.value); }},
        {inScreen + "'" + Program + "' --colours 16", sixteen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Pane pane(80, 50, c.command);
        ASSERT_TRUE(waitFor([&] { return pane.showsShade(); }, 10s)) << pane.tmux("capture-pane -p");
        TestTerminal::AnsiScreen screen(50, 80);
        screen.feedCapture(pane.colouredScreen());
        int wrong = 0, coloured = 0;
        for (int r = 0; r < 50; ++r)
            for (int col = 0; col < 80; ++col) {
                for (const TestTerminal::Colour& colour :
                     {screen.at(r, col).foreground, screen.at(r, col).background}) {
                    if (colour.kind == Kind::Default) continue;
                    ++coloured;
                    wrong += !c.allowed(colour);
                }
            }
        EXPECT_GT(coloured, 4000) << "the plasma is painted in colour";
        EXPECT_EQ(wrong, 0);
        pane.keys("x");
        EXPECT_EQ(pane.waitForExit(), "rc=0");
    }
}

namespace {

// --pixels in a tmux pane whose tmux passes nothing on: the text show as without it, and the line after the
// show says how to let the pictures through. --text keeps a pane too small for the text from asking at all.
TEST(Options, PixelsInsideTmuxWithoutPassthroughFallBackToTextAndSayHowToTurnItOn) {
    {
        Pane pane(80, 50, "'" + Program + "' --pixels");
        EXPECT_TRUE(waitFor([&] { return pane.showsShade(); }, 10s)) << pane.tmux("capture-pane -p");
        pane.keys("x");
        EXPECT_EQ(pane.waitForExit(), "rc=0");
        EXPECT_TRUE(pane.shows(NoPictures)) << pane.tmux("capture-pane -p");
    }
    Pane pane(80, 24, "'" + Program + "' --text");
    ASSERT_TRUE(pane.waitForText("Hit any key to return to system")) << pane.tmux("capture-pane -p");
    pane.keys("x");
    EXPECT_EQ(pane.waitForExit(), "rc=1");
    EXPECT_EQ(pane.after("Hit any key"), (TooSmallOnScreen + std::vector<std::string>{NoDisplay, TooSmall}))
        << "no picture asked for";
}

}  // namespace
