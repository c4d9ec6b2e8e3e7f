// Choosing the colour mode: the environment's signs in their order of trust, and terminfo's RGB and Tc
// flags read from entries compiled for the test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/terminal/colour_mode.h"
#include "platform/terminal/screen_painter.h"
#include "platform/terminal/terminfo.h"

using Terminal::ColourEnvironment;
using Terminal::ColourMode;
using Terminal::Multiplexer;

// Each row fills a ColourEnvironment by position: COLORTERM, the tmux and GNU screen signs, TERM,
// terminfo's direct colour flag, then what the terminal itself answered. The rows are paired to
// fix the order of the signs: with tmux and screen both set the result is TrueColour, but
// Palette256 once the answer names Screen.
TEST(ColourMode, ChosenFromTheEnvironment) {
    struct Case {
        const char* what;
        ColourEnvironment environment;
        ColourMode expected;
    };
    // The shorter rows leave the trailing members at their defaults, so a member added to
    // ColourEnvironment belongs at its end; put in the middle, it would shift the values of these
    // rows.
    const Case cases[] = {
        {"COLORTERM truecolor", {"truecolor", false, false, "xterm", false}, ColourMode::TrueColour},
        {"COLORTERM 24bit", {"24bit", false, false, "xterm", false}, ColourMode::TrueColour},
        {"tmux converts for the outer terminal", {"", true, false, "screen", false}, ColourMode::TrueColour},
        {"terminfo RGB or Tc", {"", false, false, "xterm-direct", true}, ColourMode::TrueColour},
        {"GNU screen drops 24-bit colour", {"", false, true, "screen", false}, ColourMode::Palette256},
        {"screen under an outer terminal's COLORTERM",
         {"truecolor", false, true, "screen.xterm-256color", false},
         ColourMode::Palette256},
        {"screen whatever terminfo says", {"", false, true, "screen.xterm-direct", true}, ColourMode::Palette256},
        {"tmux before screen", {"truecolor", true, true, "screen", false}, ColourMode::TrueColour},
        {"COLORTERM before TERM", {"truecolor", false, false, "xterm-256color", false}, ColourMode::TrueColour},
        {"TERM naming 256color", {"", false, false, "xterm-256color", false}, ColourMode::Palette256},
        {"COLORTERM of another kind", {"yes", false, false, "xterm-256color", false}, ColourMode::Palette256},
        {"plain xterm", {"", false, false, "xterm", false}, ColourMode::Ansi16},
        {"linux console", {"", false, false, "linux", false}, ColourMode::Ansi16},
        {"nothing known", {"", false, false, "", false}, ColourMode::Ansi16},
        // What the terminal answered names the innermost multiplexer, whatever the environment inherited.
        {"screen inside tmux", {"", true, true, "screen", false, Multiplexer::Screen}, ColourMode::Palette256},
        {"tmux inside screen", {"", true, true, "tmux-256color", false, Multiplexer::Tmux}, ColourMode::TrueColour},
        {"a terminal started from tmux", {"", true, false, "xterm", false, Multiplexer::None}, ColourMode::Ansi16},
        // The terminal's answers speak only where the environment says nothing: Debian's xterm.
        {"xterm answering the colour query",
         {"", false, false, "xterm", false, Multiplexer::None, false, true},
         ColourMode::Palette256},
        {"xterm knowing RGB",
         {"", false, false, "xterm", false, Multiplexer::None, true, true},
         ColourMode::TrueColour},
        {"a 256color TERM says so first",
         {"", false, false, "xterm-256color", false, Multiplexer::None, true, true},
         ColourMode::Palette256},
        {"GNU screen says so first",
         {"", false, true, "screen", false, Multiplexer::Screen, true, true},
         ColourMode::Palette256},
    };
    for (const Case& c : cases) EXPECT_EQ(Terminal::chooseColourMode(c.environment), c.expected) << c.what;
}

// The number is the first parameter of the DA2 reply, which the key decoder hands over as
// SecondaryAttributes: "\x1b[>83;40900;0c" gives 83.
TEST(ColourMode, TheTerminalsKindNamesTheMultiplexer) {
    EXPECT_EQ(Terminal::multiplexerNamed(83), Multiplexer::Screen);  // 'S', as GNU screen answers DA2
    EXPECT_EQ(Terminal::multiplexerNamed(84), Multiplexer::Tmux);    // 'T'
    EXPECT_EQ(Terminal::multiplexerNamed(41), Multiplexer::None);    // xterm
    // And what it repeats with REP, as measured: tmux only ASCII, GNU screen nothing, xterm and mlterm all.
    using Terminal::Repeats;
    EXPECT_EQ(Terminal::repeatsOf(Multiplexer::Tmux, 84), Repeats::Ascii);
    EXPECT_EQ(Terminal::repeatsOf(Multiplexer::Screen, 83), Repeats::None);
    EXPECT_EQ(Terminal::repeatsOf(Multiplexer::None, 41), Repeats::All);
    EXPECT_EQ(Terminal::repeatsOf(Multiplexer::None, 24), Repeats::All);
    // Outside a multiplexer the terminal's number decides, and one that is not recognised counts
    // as unable to repeat, so that no text is lost.
    EXPECT_EQ(Terminal::repeatsOf(Multiplexer::None, 1), Repeats::None) << "not known to repeat";
    EXPECT_EQ(Terminal::repeatsOf(Multiplexer::Unknown, -1), Repeats::None);
}

// A channel has one to four hex digits and is scaled from its own width: 8 of 15 becomes 136
// (0x88), and 7ff of fff becomes 0x7F. Five digits, an empty or missing channel, a digit that is
// not hex and the '#' form all give nullopt.
TEST(ColourMode, ColoursAsTerminalsAnswerThemReadTo8BitChannels) {
    const struct {
        const char* spec;
        std::optional<std::uint32_t> rgb;
    } cases[] = {
        {"rgb:aaaa/5555/0000", 0xAA5500}, {"rgb:aa/55/00", 0xAA5500}, {"rgb:f/8/0", 0xFF8800},
        {"rgb:fff/000/7ff", 0xFF007F},    {"rgb:CDCD/0000/0000", 0xCD0000},
        {"rgb:12345/0/0", std::nullopt},  {"rgb:1/2", std::nullopt},   {"rgb:1/2/g", std::nullopt},
        {"rgb:/1/2", std::nullopt},       {"#aa5500", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Terminal::rgbOfColourSpec(c.spec), c.rgb) << c.spec;
}

// The entries are compiled into a private directory and TERMINFO is pointed there, so the results
// don't depend on the terminals installed on the machine.
TEST(ColourMode, TerminfoFlagsAreRead) {
    namespace fs = std::filesystem;
    // The process number keeps test runs going on at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("kebabia-terminfo-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        // The inner block closes the stream, and so flushes the file, before tic reads it.
        std::ofstream source(dir / "entries.src");
        // Only kbt-rgb has cup, the cursor addressing string, so the same three entries also serve
        // the terminalMovesCursor checks below.
        source << "kbt-rgb|direct colour by RGB,\n\tcolors#0x1000000, RGB, cup=\\E[%i%p1%d;%p2%dH,\n"
                  "kbt-tc|direct colour by Tc,\n\tcolors#256, Tc,\n"
                  "kbt-plain|no direct colour,\n\tcolors#256,\n";
    }
    // Without -x tic would not keep RGB and Tc, which are not among the standard capabilities. The
    // quotes allow for spaces in the temporary path.
    const std::string compile = "tic -x -o '" + dir.string() + "' '" + (dir / "entries.src").string() + "' 2>&1";
    // Asserted before TERMINFO is changed, so a failure here returns with the environment as it
    // was.
    ASSERT_EQ(std::system(compile.c_str()), 0) << "tic (Debian's ncurses-bin) is needed to compile the entries";

    const char* previous = std::getenv("TERMINFO");
    // The value is copied because setenv may invalidate the pointer from getenv; after that
    // `previous` only tells whether the variable was set.
    const std::string saved = previous ? previous : "";
    setenv("TERMINFO", dir.c_str(), 1);
    // EXPECT rather than ASSERT from here on: an early return would skip restoring TERMINFO for
    // the tests that follow.
    EXPECT_TRUE(Terminal::terminfoHasDirectColour("kbt-rgb"));
    EXPECT_TRUE(Terminal::terminfoHasDirectColour("kbt-tc"));
    EXPECT_FALSE(Terminal::terminfoHasDirectColour("kbt-plain"));
    EXPECT_FALSE(Terminal::terminfoHasDirectColour("kbt-no-such-entry"));
    EXPECT_FALSE(Terminal::terminfoHasDirectColour(""));
    // A terminal is drawn on only if its entry can address the cursor, or there is no entry to ask.
    EXPECT_TRUE(Terminal::terminalMovesCursor("kbt-rgb"));
    EXPECT_FALSE(Terminal::terminalMovesCursor("kbt-plain"));
    EXPECT_TRUE(Terminal::terminalMovesCursor("kbt-no-such-entry"));
    // An empty name differs from an unknown one: with no entry for a named terminal the cursor is
    // assumed to move, with no name it is not.
    EXPECT_FALSE(Terminal::terminalMovesCursor(""));
    // A variable that was unset is removed again, as an empty TERMINFO is not the same as none.
    if (previous) setenv("TERMINFO", saved.c_str(), 1);
    else unsetenv("TERMINFO");
    fs::remove_all(dir);
}
