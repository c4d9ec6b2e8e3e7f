// kebabia: the program a user runs, and the one place that knows every display and clock.
//
// The display rule (README, "Running it"): a terminal on standard output that shows 80 x 50, after asking
// it to resize, gets the show; otherwise a terminal that draws pictures gets the PC's dots; otherwise a window,
// when a graphical display can be opened; otherwise the error path of the display there is: the terminal's,
// or standard output's through the headless display. --terminal and --window keep to one of the two;
// --pixels prefers the pictures and --text keeps them out. The show runs on the audio device's clock, or the
// silent timer's when no device opens or the sound is muted. --loop runs it again and again on the display
// chosen, a fresh clock for each run. --root and --window-id are xscreensaver's: the show loops in the window
// it names, silent unless --sound, and no other display is tried.
//
// What the user should hear about how it went (no sound, no window, a terminal too small) is said on standard
// error once the display has been given back, one line each: during the show it would be painted over, or
// left behind inside the alternate screen.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "platform/clocks/virtual_clock.h"
#include "platform/headless/headless_display.h"
#include "platform/machine.h"
#include "programs/command_line.h"
#ifdef HAVE_KEBABIA_BACKENDS
#include <algorithm>
#include <cstdlib>

#include "platform/clocks/real_time_clocks.h"
#include "platform/terminal/terminal_device.h"
#include "platform/terminal/terminal_display.h"
#include "platform/terminal/terminal_keys.h"
#include "platform/terminal/terminal_signals.h"
#include "platform/window/window_display.h"
#endif

namespace {

using CommandLine::Options;
using CommandLine::Where;

// The lines for standard error after the show.
using Notes = std::vector<std::string>;

constexpr int ShowColumns = 80, ShowRows = 50;

// No display that can show the screen: the error path, reported on standard output, no key to wait for, so
// no clock needs to run. The reason stays short so that the message keeps to one 80-column row.
int errorPathOnStandardOutput(const std::string& reason) {
    Platform::HeadlessScript script;
    script.displayRows = 25;
    script.noRowsReason = reason;
    script.finalText = stdout;
    Platform::HeadlessDisplay display(script);
    Platform::VirtualClock clock;
    return Platform::runProgram(display, clock, demoMain);
}

#ifdef HAVE_KEBABIA_BACKENDS

std::optional<Terminal::ColourMode> colourMode(CommandLine::Colours colours) {
    switch (colours) {
    case CommandLine::Colours::Chosen: break;
    case CommandLine::Colours::TrueColour: return Terminal::ColourMode::TrueColour;
    case CommandLine::Colours::Palette256: return Terminal::ColourMode::Palette256;
    case CommandLine::Colours::Ansi16: return Terminal::ColourMode::Ansi16;
    }
    return std::nullopt;
}

Platform::TerminalPictures terminalPictures(CommandLine::Pixels pixels) {
    switch (pixels) {
    case CommandLine::Pixels::Chosen: break;
    case CommandLine::Pixels::Any: return Platform::TerminalPictures::Any;
    case CommandLine::Pixels::Kitty: return Platform::TerminalPictures::Kitty;
    case CommandLine::Pixels::Sixel: return Platform::TerminalPictures::Sixel;
    case CommandLine::Pixels::Text: return Platform::TerminalPictures::Off;
    }
    return Platform::TerminalPictures::Chosen;
}

// The show's clock: the audio device, else the silent timer at the same pace. Muted, no device is opened at
// all, which also spares the probing of sound servers; so is a screensaver's, unless --sound. In the
// terminal the show starts at once on the timer while the device opens beside it (the probing takes a tenth
// of a second without a sound card); a window has SDL set up already, whose set-up calls must not run on two
// threads, so there the device opens first. The terminal's waits drive the timer themselves; a window's
// timer has a thread of its own. A loop gets a fresh clock for each run, started with its music, so that no
// run drifts from the one before.
int showOn(Platform::Display& display, const Options& options, bool window, Notes& notes,
           const Platform::ProgramEntry& entry = demoMain) {
    const bool silent = options.mute || (options.where == Where::Screensaver && !options.sound);
    Platform::Loop loop;
    const auto run = [&](Platform::Clock& clock) {
        return options.loop ? Platform::runProgram(display, clock, entry, loop)
                            : Platform::runProgram(display, clock, entry);
    };
    int status = 0;
    std::string whyNoSound;
    do {
        if (silent) {
            status = run(*Platform::openTimerClock(
                options.mute ? "timer (silent: muted)" : "timer (silent: a screensaver without --sound)",
                window ? Platform::TimerDriven::ByAThread : Platform::TimerDriven::ByTheWaits));
        } else {
            const std::unique_ptr<Platform::ShowClock> clock =
                window ? Platform::openRealTimeClock() : Platform::openShowClock();
            status = run(*clock);
            whyNoSound = clock->whyNoSound();
        }
    } while (options.loop && loop.again());
    if (!whyNoSound.empty()) notes.push_back("no sound: " + whyNoSound);
    return status;
}

// xscreensaver's hack: the show in the window it names (--window-id), or under --root the one in
// XSCREENSAVER_WINDOW, or else the root window. Nothing else is tried: there is no one to see a terminal.
int screensaver(const Options& options, Notes& notes) {
    std::uint32_t id = options.windowId;
    const char* named = std::getenv("XSCREENSAVER_WINDOW");
    if (id == 0 && named && *named && !CommandLine::readWindowId(named, id)) {
        notes.push_back(std::string("XSCREENSAVER_WINDOW: '") + named + "' is not an X window id");
        return 2;
    }
    Platform::WindowOpen window = Platform::openWindowDisplay({.farewellMilliseconds = 0, .foreignWindow = id});
    if (!window.display) {
        notes.push_back("no window: " + window.whyNot);
        return 1;
    }
    return showOn(*window.display, options, true, notes);
}

// A terminal that cannot show 80 x 50 takes the error path, which plays nothing and only waits for a key:
// the silent timer is clock enough.
int errorPathIn(Platform::Display& display) {
    const std::unique_ptr<Platform::Clock> clock = Platform::openTimerClock();
    return Platform::runProgram(display, *clock, demoMain);
}

// Joins the words of a command in makeRoom's text, so that wrapping never breaks it.
constexpr char Glue = '\x1f';

std::string command(std::string words) {
    for (char& c : words)
        if (c == ' ') c = Glue;
    return words;
}

// What would give a terminal of `columns` x `rows` room for 80 x 50, with commands glued. Most terminals and
// tmux ignore the resize request the display sends, so the user has to make the room; inside tmux its status
// line takes a row of the terminal too, which a window resized to 50 rows would then hide.
std::string makeRoom(int columns, int rows) {
    std::string note =
        "the terminal has " + std::to_string(columns) + " x " + std::to_string(rows) + " and the show needs 80 x 50: ";
    if (std::getenv("TMUX")) {
        std::string resize = "tmux resize-window";
        if (columns < ShowColumns) resize += " -x " + std::to_string(ShowColumns);
        if (rows < ShowRows) resize += " -y " + std::to_string(ShowRows);
        note += "enlarge it (in tmux: " + command(resize);
        if (rows < ShowRows)
            note += ", and make room for tmux's status line with " + command("tmux set status off") +
                    " or a terminal of 51 rows";
        note += ")";
    } else {
        note += "enlarge its window or make its font smaller";
    }
    return note + ", or run " + command("kebabia --window") + " on a desktop";
}

std::string unglued(std::string text) {
    for (char& c : text)
        if (c == Glue) c = ' ';
    return text;
}

// `text` broken at its spaces into rows of at most `width` columns (a longer word alone on its row), unglued.
std::string wrapped(const std::string& text, std::size_t width) {
    std::string out, row;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        if (!row.empty() && row.size() + 1 + word.size() > width) {
            out += row + "\n";
            row.clear();
        }
        row += (row.empty() ? "" : " ") + word;
        start = end + 1;
    }
    return unglued(out + row);
}

// For the error screen, below its prompt (TerminalSettings::misfitAdvice): makeRoom's text as a sentence in
// rows that fit the screen.
std::string misfitAdvice(int columns, int rows) {
    if (rows <= 0 || columns <= 0) return "";  // a terminal that reports no size: nothing to say about it
    std::string sentence = makeRoom(columns, rows) + ".";
    sentence[0] = 'T';
    return wrapped(sentence, ShowColumns - 1);
}

// Why the terminal did not get the show, and for one too small, what would give it 80 x 50.
std::string terminalNote(const Platform::TerminalOpen& terminal) {
    const bool small = terminal.rows > 0 && (terminal.rows < ShowRows || terminal.columns < ShowColumns);
    if (!small) return "the terminal cannot show the screen: " + terminal.whyNot;
    return unglued(makeRoom(terminal.columns, terminal.rows));
}

#endif

int run(const Options& options, Notes& notes) {
#ifdef HAVE_KEBABIA_BACKENDS
    if (options.where == Where::Screensaver) return screensaver(options, notes);
    Platform::TerminalOpen terminal;
    if (options.where != Where::Window) {
        terminal = Platform::openTerminalDisplay(
            {.colours = colourMode(options.colours), .misfitAdvice = misfitAdvice,
             .pictures = terminalPictures(options.pixels)});
        if (!terminal.whyNoPictures.empty()) notes.push_back(terminal.whyNoPictures);
        if (terminal.display && (terminal.fits || terminal.pictures))
            return showOn(*terminal.display, options, false, notes);
    }
    if (options.where != Where::Terminal) {
        // A loop holds each farewell itself, before the next run. The X server going away mid-show ends the
        // program at once: the terminal it was started from is given back first, then the line says what
        // happened.
        const Platform::WindowLost lost = [](const char* line) {
            Terminal::Signals::restoreNow();
            Terminal::reportOnStandardError(line);
        };
        Platform::WindowOpen window = Platform::openWindowDisplay(
            {.farewellMilliseconds = options.loop ? 0 : Platform::FarewellMilliseconds,
             .fullscreen = options.fullscreen,
             .lost = lost});
        if (window.display) {
            // Started from a terminal: it gets its size back before the show starts elsewhere, and its keys
            // end the show as the window's do, none of them left for the shell. They are the machine's
            // keys from its start to its end, when the terminal is given back.
            terminal.display.reset();
            return showOn(*window.display, options, true, notes, [](Platform::Machine& machine) {
                Platform::Display& shown = machine.display;
                const auto keys = Platform::takeTerminalKeys(machine.keyboard, [&shown] { shown.wake(); });
                demoMain(machine);
            });
        }
        // A loop in a terminal too small (tmux's lock-command in a small pane) says so in one line: why
        // no window opened is told only where a graphical display was there to open one.
        if (!options.loop || !terminal.display || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))
            notes.push_back("no window: " + window.whyNot);
    }
    if (terminal.display) {
        notes.push_back(terminalNote(terminal));
        // Nor does a loop wait on the error path's key: a lock screen would hang on it.
        if (options.loop) return 1;
        return errorPathIn(*terminal.display);
    }
    if (options.where == Where::Terminal) {
        notes.push_back("no terminal: " + terminal.whyNot);
        return errorPathOnStandardOutput("no terminal");
    }
    return errorPathOnStandardOutput(options.where == Where::Window ? "no window" : "no terminal and no window");
#else
    (void)options;
    (void)notes;
    return errorPathOnStandardOutput("no terminal and no window");
#endif
}

// Writes a --help or --version text; a failed write (a full disk, a closed pipe) is an error of its own.
int printText(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fputs("kebabia: cannot write to standard output\n", stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine::Parsed parsed = CommandLine::parse(argc, argv);
    switch (parsed.action) {
    case CommandLine::Action::Help: return printText(CommandLine::help());
    case CommandLine::Action::Version: return printText(CommandLine::versionLine() + "\n");
    case CommandLine::Action::Error:
        std::fprintf(stderr, "kebabia: %s\nTry 'kebabia --help' for more information.\n", parsed.error.c_str());
        return 2;
    case CommandLine::Action::Show: break;
    }
    Notes notes;
    const int status = run(parsed.options, notes);  // every display, keyboard and clock given back by now
    std::fflush(stdout);
#ifdef HAVE_KEBABIA_BACKENDS
    // Never waiting long on a terminal that has stopped reading.
    for (const std::string& note : notes) Terminal::reportOnStandardError("kebabia: " + note);
    // A sound device that never let go must not hold the exit.
    if (Platform::soundDeviceStuck()) {
        std::fflush(stderr);
        std::_Exit(status);
    }
#else
    for (const std::string& note : notes) std::fprintf(stderr, "kebabia: %s\n", note.c_str());
#endif
    return status;
}
