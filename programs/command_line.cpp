// Reading kebabia's command line.
#include "programs/command_line.h"

#include <vector>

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
    "      --mute           no sound; the show keeps its pace\n"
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
    "else 16. Environment: KEBABIA_FONT_DIR, the window's console fonts (else\n"
    "/usr/share/consolefonts); SDL_VIDEODRIVER, SDL_AUDIODRIVER, SDL's drivers.\n"
    "Exit status: 0 after the show or a key, 1 after \"Illegal function call\",\n"
    "2 for a bad option. More in kebabia(6); kebabia-capture(1) records the show.\n";

std::string help() { return std::string(Usage) + Details; }

std::string versionLine() { return std::string("kebabia ") + KEBABIA_VERSION; }

namespace {

enum class Id { Help, Version, Terminal, Window, Fullscreen, Mute, Colours };

struct Option {
    std::string_view name;
    char letter;  // 0: long form only
    bool takesValue;
    Id id;
};

// clang-format off
constexpr Option Known[] = {
    {"help", 'h', false, Id::Help},
    {"version", 'V', false, Id::Version},
    {"terminal", 0, false, Id::Terminal},
    {"window", 0, false, Id::Window},
    {"fullscreen", 0, false, Id::Fullscreen},
    {"mute", 0, false, Id::Mute},
    {"colours", 0, true, Id::Colours},
    {"colors", 0, true, Id::Colours},
};
// clang-format on

Parsed failure(std::string error) {
    Parsed parsed;
    parsed.action = Action::Error;
    parsed.error = std::move(error);
    return parsed;
}

// The option a long name stands for: itself, or the one option that it is a prefix of (both spellings of
// colours count as one). Null with `error` set otherwise.
const Option* findLong(std::string_view name, std::string& error) {
    for (const Option& option : Known)
        if (option.name == name) return &option;
    std::vector<const Option*> matches;
    for (const Option& option : Known) {
        if (option.name.substr(0, name.size()) != name) continue;
        bool seen = false;
        for (const Option* m : matches) seen |= m->id == option.id;
        if (!seen) matches.push_back(&option);
    }
    if (matches.size() == 1) return matches.front();
    if (matches.empty()) {
        error = "unknown option '--" + std::string(name) + "'";
    } else {
        error = "option '--" + std::string(name) + "' is ambiguous; it could be";
        for (const Option* m : matches) error += " --" + std::string(m->name);
    }
    return nullptr;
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
    bool operandsOnly = false;

    // Applies one option; false when it ends the reading (help, version, a bad value).
    auto apply = [&](const Option& option, std::string_view value) {
        switch (option.id) {
        case Id::Help: parsed.action = Action::Help; return false;
        case Id::Version: parsed.action = Action::Version; return false;
        case Id::Terminal: terminal = true; break;
        case Id::Window: window = true; break;
        case Id::Fullscreen: fullscreen = true; break;
        case Id::Mute: options.mute = true; break;
        case Id::Colours:
            if (!readColours(value, options.colours)) {
                parsed = failure("--colours: '" + std::string(value) + "' is not one of 24bit, 256, 16");
                return false;
            }
            break;
        }
        return true;
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (operandsOnly || argument.size() < 2 || argument[0] != '-')
            return failure("unexpected argument '" + std::string(argument) + "': kebabia takes options only");
        if (argument == "--") {
            operandsOnly = true;
            continue;
        }
        if (argument[1] == '-') {
            const std::string_view body = argument.substr(2);
            const std::size_t equals = body.find('=');
            std::string error;
            const Option* option = findLong(body.substr(0, equals), error);
            if (!option) return failure(error);
            const std::string shown = "--" + std::string(option->name);
            std::string_view value;
            if (equals != std::string_view::npos) {
                if (!option->takesValue) return failure("option '" + shown + "' takes no value");
                value = body.substr(equals + 1);
            } else if (option->takesValue) {
                if (i + 1 >= arguments.size()) return failure("option '" + shown + "' needs a value: 24bit, 256 or 16");
                value = arguments[++i];
            }
            if (!apply(*option, value)) return parsed;
            continue;
        }
        for (const char letter : argument.substr(1)) {
            const Option* option = nullptr;
            for (const Option& s : Known)
                if (s.letter != 0 && s.letter == letter) option = &s;
            if (!option) return failure("unknown option '-" + std::string(1, letter) + "'");
            if (!apply(*option, {})) return parsed;
        }
    }

    if (terminal && window) return failure("--terminal and --window cannot be used together");
    if (terminal && fullscreen) return failure("--fullscreen is for the window; it cannot be used with --terminal");
    options.where = terminal ? Where::Terminal : (window || fullscreen) ? Where::Window : Where::Chosen;
    options.fullscreen = fullscreen;
    return parsed;
}

Parsed parse(int argc, char** argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return parse(arguments);
}

}  // namespace CommandLine
