// Reading kebabia's command line.
#include "programs/command_line.h"

#include <charconv>

#include "programs/option_reader.h"

#ifndef KEBABIA_VERSION
#error "KEBABIA_VERSION is set by the build from the project's version"
#endif

namespace CommandLine {

// Turns kebabia's arguments into a Parsed that main() acts on, and holds the texts for --help and
// --version. parse() takes items from the option reader one at a time; each either sets a field of
// Options or raises a local flag, while help, version and the first error return at once. Rules
// between options are checked only after the loop, so the order in which they were typed doesn't
// matter there. No state outlives a call: the result is all in the returned Parsed.
const char* const Usage =
    "Usage: kebabia [OPTION]...\n"
    "Shows a self-running text-mode demo: plasma, tunnel and fire on an 80 x 50\n"
    "colour character screen, with a three-voice tune, for about 54 seconds.\n"
    "\n"
    "  -h, --help           show this help and exit (-V, --version: the version)\n"
    "      --terminal       show it only in this terminal\n"
    "      --window         show it only in a window\n"
    "      --fullscreen     show it only in a window that fills the screen\n"
    "      --mute           no sound (over ssh it would play where kebabia runs)\n"
    "      --colours=MODE   the terminal's colours: 24bit, 256 or 16\n"
    "      --loop           play it again and again, until a key\n"
    "      --root, --window-id=ID  xscreensaver's hack (silent unless --sound)\n"
    "      --pixels[=KIND]  pictures in the terminal, kitty or sixel (--text: never)\n";

// What --help says after the usage.
constexpr const char* Details =
    "\n"
    "Where: a terminal of 80 x 50 gets text, else one that draws pictures (kitty,\n"
    "sixel) the PC's dots, else a window, else \"Illegal function call\". Any key but\n"
    "Shift, Ctrl or Alt alone ends it, as closing the window does; a double-click\n"
    "there switches full screen. Colours, unless chosen: 24-bit in tmux, with\n"
    "COLORTERM=truecolor or 24bit or RGB/Tc in terminfo; 256 in GNU screen or with\n"
    "TERM=*256color; else as the terminal answers, else 16. Exit status: 0 after\n"
    "the show or a key, 1 after \"Illegal function call\", 2 for a bad option. The\n"
    "environment and more in kebabia(6); kebabia-capture(1) records the show.\n";

// One side has to be a std::string, since two character pointers cannot be added.
std::string help() { return std::string(Usage) + Details; }

// Ends without a newline; main() adds it when printing.
std::string versionLine() { return std::string("kebabia ") + KEBABIA_VERSION; }

namespace {

using OptionReader::Item;
using OptionReader::Takes;

// Carried through Known as an int and cast back in parse(). A new option needs an enumerator here,
// a row in Known and a case in the switch; two spellings may share one, as colours and colors do.
enum class Id { Help, Version, Terminal, Window, Fullscreen, Mute, Colours, Loop, Root, WindowId, Sound, Pixels, Text };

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
    {"loop", 0, Takes::Nothing, int(Id::Loop)},
    {"root", 0, Takes::Nothing, int(Id::Root)},
    {"window-id", 0, Takes::Value, int(Id::WindowId)},
    {"sound", 0, Takes::Nothing, int(Id::Sound)},
    {"pixels", 0, Takes::OptionalValue, int(Id::Pixels)},
    {"text", 0, Takes::Nothing, int(Id::Text)},
};
// clang-format on

Parsed failure(std::string error) {
    // Starts from a fresh Parsed, so options read before the error are not passed on.
    Parsed parsed;
    parsed.action = Action::Error;
    parsed.error = std::move(error);
    return parsed;
}

// Matches whole words only, unlike the option names, which may be shortened. On a mismatch
// `colours` keeps its value.
bool readColours(std::string_view value, Colours& colours) {
    if (value == "24bit") colours = Colours::TrueColour;
    else if (value == "256") colours = Colours::Palette256;
    else if (value == "16") colours = Colours::Ansi16;
    else return false;
    return true;
}

}  // namespace

bool readWindowId(std::string_view text, std::uint32_t& id) {
    int base = 10;
    // "0x2a" becomes "2a" in base 16, which is 42. A bare "0x" is too short to be stripped, so it
    // is read as decimal and refused below for its leftover x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Comparing `end` refuses trailing characters, as in "12ab"; `error` catches signs, spaces and
    // numbers past 32 bits, such as 4294967296. Zero is refused because windowId 0 means that no
    // window was named. `id` is written only on success.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value == 0) return false;
    id = value;
    return true;
}

Parsed parse(std::span<const std::string_view> arguments) {
    Parsed parsed;
    Options& options = parsed.options;
    // Kept apart from Options because `where` and `fullscreen` depend on the combination, and the
    // conflict checks need to know what was typed.
    bool terminal = false, window = false, fullscreen = false, root = false, pixels = false, text = false;

    OptionReader::Reader reader(Known, arguments);
    for (Item item = reader.next(); item.kind != Item::Kind::End; item = reader.next()) {
        if (item.kind == Item::Kind::Operand)
            return failure("unexpected argument '" + std::string(item.operand) + "': kebabia takes options only");
        if (item.kind == Item::Kind::Error) {
            // Only options with Takes::Value can lack one: --window-id and the two spellings of
            // --colours. Another such option would need its own hint here.
            if (item.problem == OptionReader::Problem::ValueMissing)
                item.error += Id(item.option->id) == Id::WindowId ? ": an X window id, decimal or 0x hex"
                                                                  : ": 24bit, 256 or 16";
            return failure(item.error);
        }
        switch (Id(item.option->id)) {
        // Returns before the conflict checks, so "--terminal --window --help" still shows the
        // help. An error met earlier wins over it.
        case Id::Help: parsed.action = Action::Help; return parsed;
        case Id::Version: parsed.action = Action::Version; return parsed;
        case Id::Terminal: terminal = true; break;
        case Id::Window: window = true; break;
        case Id::Fullscreen: fullscreen = true; break;
        case Id::Mute: options.mute = true; break;
        case Id::Colours:
            // When repeated, the last one wins: "--colours=256 --colours=16" leaves Ansi16.
            if (!readColours(item.value, options.colours))
                return failure("--colours: '" + std::string(item.value) + "' is not one of 24bit, 256, 16");
            break;
        case Id::Loop: options.loop = true; break;
        case Id::Root: root = true; break;
        case Id::WindowId:
            if (!readWindowId(item.value, options.windowId))
                return failure("--window-id: '" + std::string(item.value) +
                               "' is not an X window id (decimal, or hex after 0x)");
            break;
        case Id::Sound: options.sound = true; break;
        case Id::Pixels:
            pixels = true;
            if (!item.hasValue) options.pixels = Pixels::Any;
            else if (item.value == "kitty") options.pixels = Pixels::Kitty;
            else if (item.value == "sixel") options.pixels = Pixels::Sixel;
            else return failure("--pixels: '" + std::string(item.value) + "' is not one of kitty, sixel");
            break;
        case Id::Text: text = true; break;
        }
    }

    // A nonzero id proves that --window-id was given, since readWindowId refuses 0.
    const bool screensaver = root || options.windowId != 0;
    // xscreensaver's settings dialog previews a hack by adding --window-id to its command line, --root and all:
    // the window named wins, as it does for xscreensaver's own hacks.
    if (screensaver && (terminal || window || fullscreen))
        return failure(std::string(root ? "--root" : "--window-id") + " draws in xscreensaver's window; it cannot be "
                       "used with --" + (terminal ? "terminal" : window ? "window" : "fullscreen"));
    // Stands before the screensaver's return so that it covers both kinds of run.
    if (options.sound && options.mute) return failure("--sound and --mute cannot be used together");
    // Looping is forced here, with or without --loop. The checks further down concern the choice
    // between terminal and window, which is already settled.
    if (screensaver) {
        options.where = Where::Screensaver;
        options.loop = true;
        return parsed;
    }

    if (terminal && window) return failure("--terminal and --window cannot be used together");
    if (terminal && fullscreen) return failure("--fullscreen is for the window; it cannot be used with --terminal");
    if (pixels && text) return failure("--pixels and --text cannot be used together");
    // At most one of the two flags is still set here, so the message names the right option.
    if ((pixels || text) && (window || fullscreen))
        return failure(std::string(pixels ? "--pixels" : "--text") + " is for the terminal; it cannot be used with " +
                       (window ? "--window" : "--fullscreen"));
    // Set after the loop, so that --text never overwrites a --pixels choice before their conflict
    // is reported.
    if (text) options.pixels = Pixels::Text;
    // --fullscreen alone implies a window, and --window may accompany it. With none of the three,
    // Chosen leaves the decision to the display rule.
    options.where = terminal ? Where::Terminal : (window || fullscreen) ? Where::Window : Where::Chosen;
    options.fullscreen = fullscreen;
    return parsed;
}

Parsed parse(int argc, char** argv) { return parse(OptionReader::argumentsOf(argc, argv)); }

}  // namespace CommandLine
