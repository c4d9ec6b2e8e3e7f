// kebabia's command line: what the person starting the show may choose, read getopt-style. Pure: it reads
// the arguments and says what to do; main() does it.
//
// Read through the option reader, as kebabia-capture's are: long options may be shortened to any unambiguous
// prefix and take their value as "--colours=256" or "--colours 256"; short options may be grouped ("-hV");
// "--" ends the options. kebabia takes no operands.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace CommandLine {

enum class Where {
    Chosen,    // the display rule: a terminal that shows 80 x 50 text, else one that draws pictures, else a
               // window, else the error path
    Terminal,  // --terminal: only the terminal on standard output
    Window,    // --window, --fullscreen: only a window
    Screensaver,  // --root, --window-id: xscreensaver's window (a window of another program), looping
};

enum class Colours { Chosen, TrueColour, Palette256, Ansi16 };

// Text or the PC's dots in the terminal.
enum class Pixels {
    Chosen,  // the display rule: pictures in a terminal too small for the text that can draw them
    Any,     // --pixels: pictures in any terminal that can draw them
    Kitty,   // --pixels=kitty
    Sixel,   // --pixels=sixel
    Text,    // --text
};

struct Options {
    Where where = Where::Chosen;
    bool fullscreen = false;
    bool mute = false;
    Colours colours = Colours::Chosen;
    bool loop = false;          // --loop, and always for the screensaver
    bool sound = false;         // --sound: the screensaver plays the tune (it is silent unless asked)
    std::uint32_t windowId = 0; // --window-id; 0 with Screensaver (--root): XSCREENSAVER_WINDOW, else the root
    Pixels pixels = Pixels::Chosen;
    bool operator==(const Options&) const = default;
};

enum class Action { Show, Help, Version, Error };

struct Parsed {
    Action action = Action::Show;
    Options options;    // for Show
    std::string error;  // for Error: one line, without the program's name
};

// A window id as xscreensaver gives it, in --window-id or XSCREENSAVER_WINDOW: decimal, or hex after 0x;
// not 0. False for anything else.
bool readWindowId(std::string_view text, std::uint32_t& id);

// Reads the arguments after the program's name. --help and --version act as soon as they are read, as
// getopt's users do: what follows them is not looked at.
Parsed parse(std::span<const std::string_view> arguments);
Parsed parse(int argc, char** argv);

// The options, at the top of --help.
extern const char* const Usage;
// --help: the usage, then the display rule, keys, colours, environment and exit statuses; one screenful.
std::string help();
// --version: "kebabia VERSION".
std::string versionLine();

}  // namespace CommandLine
