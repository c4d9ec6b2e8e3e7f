// Reading kebabia's command line.
#include "programs/command_line.h"

#include "programs/option_reader.h"

#ifndef KEBABIA_VERSION
#error "KEBABIA_VERSION is set by the build from the project's version"
#endif

namespace CommandLine {

const char* const Usage =
    "Usage: kebabia [OPTION]...\n"
    "Shows a self-running text-mode demo: plasma, tunnel and fire on an 80 x 50\n"
    "colour character screen, with a three-voice tune, for about 54 seconds.\n"
    "\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "      --terminal       show it only in this terminal\n"
    "      --window         show it only in a window\n"
    "      --fullscreen     show it only in a window that fills the screen\n"
    "      --mute           no sound (over ssh it would play where kebabia runs)\n"
    "      --colours=MODE   the terminal's colours: 24bit, 256 or 16\n";

// What --help says after the usage.
constexpr const char* Details =
    "\n"
    "Where: a terminal that shows 80 x 50 gets the show, else a window on the\n"
    "desktop, else the message \"Illegal function call\". Any key ends the show;\n"
    "Shift, Ctrl or Alt alone do not. Closing the window ends it as Escape does;\n"
    "a double-click in the window switches full screen on or off.\n"
    "Colours, unless chosen: 24-bit in tmux, with COLORTERM=truecolor or 24bit or\n"
    "a terminfo entry with RGB or Tc; 256 in GNU screen or with a 256color TERM;\n"
    "else 16. Environment: KEBABIA_FONT_DIR, other console fonts for the window\n"
    "(else the built-in ones); SDL_VIDEODRIVER, SDL_AUDIODRIVER, SDL's drivers.\n"
    "Exit status: 0 after the show or a key, 1 after \"Illegal function call\",\n"
    "2 for a bad option. More in kebabia(6); kebabia-capture(1) records the show.\n";

std::string help() { return std::string(Usage) + Details; }

std::string versionLine() { return std::string("kebabia ") + KEBABIA_VERSION; }

namespace {

using OptionReader::Item;
using OptionReader::Takes;

enum class Id { Help, Version, Terminal, Window, Fullscreen, Mute, Colours };

// clang-format off
constexpr OptionReader::Option Known[] = {
    {"help", 'h', Takes::Nothing, int(Id::Help)},
    {"version", 'V', Takes::Nothing, int(Id::Version)},
    {"terminal", 0, Takes::Nothing, int(Id::Terminal)},
    {"window", 0, Takes::Nothing, int(Id::Window)},
    {"fullscreen", 0, Takes::Nothing, int(Id::Fullscreen)},
    {"mute", 0, Takes::Nothing, int(Id::Mute)},
    {"colours", 0, Takes::Value, int(Id::Colours)},
    {"colors", 0, Takes::Value, int(Id::Colours)},
};
// clang-format on

Parsed failure(std::string error) {
    Parsed parsed;
    parsed.action = Action::Error;
    parsed.error = std::move(error);
    return parsed;
}

bool readColours(std::string_view value, Colours& colours) {
    if (value == "24bit") colours = Colours::TrueColour;
    else if (value == "256") colours = Colours::Palette256;
    else if (value == "16") colours = Colours::Ansi16;
    else return false;
    return true;
}

}  // namespace

Parsed parse(std::span<const std::string_view> arguments) {
    Parsed parsed;
    Options& options = parsed.options;
    bool terminal = false, window = false, fullscreen = false;

    OptionReader::Reader reader(Known, arguments);
    for (Item item = reader.next(); item.kind != Item::Kind::End; item = reader.next()) {
        if (item.kind == Item::Kind::Operand)
            return failure("unexpected argument '" + std::string(item.operand) + "': kebabia takes options only");
        if (item.kind == Item::Kind::Error) {
            if (item.problem == OptionReader::Problem::ValueMissing) item.error += ": 24bit, 256 or 16";
            return failure(item.error);
        }
        switch (Id(item.option->id)) {
        case Id::Help: parsed.action = Action::Help; return parsed;
        case Id::Version: parsed.action = Action::Version; return parsed;
        case Id::Terminal: terminal = true; break;
        case Id::Window: window = true; break;
        case Id::Fullscreen: fullscreen = true; break;
        case Id::Mute: options.mute = true; break;
        case Id::Colours:
            if (!readColours(item.value, options.colours))
                return failure("--colours: '" + std::string(item.value) + "' is not one of 24bit, 256, 16");
            break;
        }
    }

    if (terminal && window) return failure("--terminal and --window cannot be used together");
    if (terminal && fullscreen) return failure("--fullscreen is for the window; it cannot be used with --terminal");
    options.where = terminal ? Where::Terminal : (window || fullscreen) ? Where::Window : Where::Chosen;
    options.fullscreen = fullscreen;
    return parsed;
}

Parsed parse(int argc, char** argv) { return parse(OptionReader::argumentsOf(argc, argv)); }

}  // namespace CommandLine
