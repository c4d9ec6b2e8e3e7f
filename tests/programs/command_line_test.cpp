// kebabia's command line: what each argument list asks for, and what is refused.
#include "programs/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using CommandLine::Action;
using CommandLine::Colours;
using CommandLine::Options;
using CommandLine::Where;

// Lets a test pass a braced list of arguments; the literals behind the views outlive the call.
CommandLine::Parsed parse(std::vector<std::string_view> arguments) { return CommandLine::parse(arguments); }

// Quotes each argument for the failure trace, so that an empty one or a lone "-" can be seen.
std::string joined(const std::vector<std::string_view>& arguments) {
    std::string text;
    for (std::string_view a : arguments) text += "'" + std::string(a) + "' ";
    return text;
}

// Each row names the fields it expects to change and leaves the rest at their defaults, and the
// whole struct is compared. So the rows also fix what one option implies: --fullscreen means the
// window, and --root or --window-id turns on the loop. A later --window does not undo
// --fullscreen, and of two --colours the last one counts. The ids 0x1a00003 and 27262979 are the
// same number in hex and decimal.
TEST(CommandLine, OptionsForTheShow) {
    const struct {
        std::vector<std::string_view> arguments;
        Options options;
    } cases[] = {
        {{}, {}},
        {{"--"}, {}},
        {{"--terminal"}, {.where = Where::Terminal}},
        {{"--window"}, {.where = Where::Window}},
        {{"--fullscreen"}, {.where = Where::Window, .fullscreen = true}},
        {{"--window", "--fullscreen", "--window"}, {.where = Where::Window, .fullscreen = true}},
        {{"--mute", "--terminal"}, {.where = Where::Terminal, .mute = true}},
        {{"--colours=24bit"}, {.colours = Colours::TrueColour}},
        {{"--colours", "256"}, {.colours = Colours::Palette256}},
        {{"--colors=16"}, {.colours = Colours::Ansi16}},
        {{"--colours=16", "--colours=256"}, {.colours = Colours::Palette256}},
        // Unambiguous prefixes, as getopt_long takes them; both spellings of colours are one option.
        {{"--mu", "--c", "16", "--f"},
         {.where = Where::Window, .fullscreen = true, .mute = true, .colours = Colours::Ansi16}},
        {{"--mute", "--"}, {.mute = true}},
        {{"--loop"}, {.loop = true}},
        {{"--loop", "--window", "--mute"}, {.where = Where::Window, .mute = true, .loop = true}},
        // xscreensaver's hack loops, in the window it names; silent unless --sound.
        {{"--root"}, {.where = Where::Screensaver, .loop = true}},
        {{"--root", "--sound"}, {.where = Where::Screensaver, .loop = true, .sound = true}},
        {{"--window-id", "0x1a00003"}, {.where = Where::Screensaver, .loop = true, .windowId = 0x1a00003}},
        {{"--window-id=27262979"}, {.where = Where::Screensaver, .loop = true, .windowId = 27262979}},
        {{"--window-id=0XFF"}, {.where = Where::Screensaver, .loop = true, .windowId = 0xff}},
        // The settings dialog's preview: the hack's command line, and the preview's window.
        {{"--root", "--window-id", "0x400007"}, {.where = Where::Screensaver, .loop = true, .windowId = 0x400007}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const CommandLine::Parsed parsed = parse(c.arguments);
        EXPECT_EQ(parsed.action, Action::Show) << parsed.error;
        // A failure here prints no field values; the trace with the arguments is what identifies
        // the row.
        EXPECT_TRUE(parsed.options == c.options);
    }
}

// Arguments are read from left to right and the first of help, version or error ends the reading.
// Grouped short options follow the same rule, so -hV is help and -Vh is version. After "--"
// nothing is an option any more, which makes "--help" there an unexpected argument.
TEST(CommandLine, HelpAndVersionActWhereTheyAreRead) {
    const struct {
        std::vector<std::string_view> arguments;
        Action action;
    } cases[] = {
        {{"-h"}, Action::Help},
        {{"--help"}, Action::Help},
        {{"--he"}, Action::Help},
        {{"-V"}, Action::Version},
        {{"--version"}, Action::Version},
        {{"-hV"}, Action::Help},
        {{"-Vh"}, Action::Version},
        {{"--mute", "--help", "--no-such-option", "operand"}, Action::Help},
        {{"--terminal", "--window", "--version"}, Action::Version},  // the clash is never reached
        {{"--no-such-option", "--help"}, Action::Error},
        {{"--", "--help"}, Action::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        EXPECT_EQ(parse(c.arguments).action, c.action);
    }
}

// A reason is a part of the message, not the whole of it, so the text around it may change freely.
// An option that needs a value takes the next argument whatever it looks like: "--colours --mute"
// complains of the value '--mute'. In "--=x" the name is empty and thus a prefix of every long
// option, hence ambiguous. The id 0x100000000 is one more than 32 bits can hold.
TEST(CommandLine, BadArgumentsAreRefusedWithTheReason) {
    const struct {
        std::vector<std::string_view> arguments;
        std::string reason;
    } cases[] = {
        {{"show"}, "unexpected argument 'show'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--", "--mute"}, "unexpected argument '--mute'"},
        {{"--loud"}, "unknown option '--loud'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-hx"}, ""},  // help comes first
        {{"-xh"}, "unknown option '-x'"},
        {{"--colours"}, "option '--colours' needs a value: 24bit, 256 or 16"},
        {{"--colours=8"}, "--colours: '8' is not one of 24bit, 256, 16"},
        {{"--colours="}, "--colours: '' is not one of 24bit, 256, 16"},
        {{"--colours", "--mute"}, "--colours: '--mute' is not one of 24bit, 256, 16"},
        {{"--mute=yes"}, "option '--mute' takes no value"},
        {{"--=x"}, "is ambiguous"},
        {{"--terminal", "--window"}, "--terminal and --window cannot be used together"},
        {{"--fullscreen", "--terminal"}, "--fullscreen is for the window; it cannot be used with --terminal"},
        {{"--window-id"}, "needs a value: an X window id, decimal or 0x hex"},
        {{"--window-id=0"}, "--window-id: '0' is not an X window id"},
        {{"--window-id=0x"}, "--window-id: '0x' is not an X window id"},
        {{"--window-id=12ab"}, "--window-id: '12ab' is not an X window id"},
        {{"--window-id=-5"}, "--window-id: '-5' is not an X window id"},
        {{"--window-id=0x100000000"}, "--window-id: '0x100000000' is not an X window id"},
        {{"--root", "--terminal"}, "--root draws in xscreensaver's window; it cannot be used with --terminal"},
        {{"--window-id=7", "--fullscreen"}, "--window-id draws in xscreensaver's window; it cannot be used with --fullscreen"},
        {{"--sound", "--mute"}, "--sound and --mute cannot be used together"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const CommandLine::Parsed parsed = parse(c.arguments);
        // An empty reason marks a row that must end in help instead of an error. It needs its own
        // branch, since searching for an empty string succeeds in any message.
        if (c.reason.empty()) {
            EXPECT_EQ(parsed.action, Action::Help);
            continue;
        }
        EXPECT_EQ(parsed.action, Action::Error);
        EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << parsed.error;
        // The message must be a single line without a newline at its end either.
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line";
    }
}

// --help is read in the terminal it was asked from: it fits on an 80 x 24 screen.
TEST(CommandLine, HelpFitsOneScreenful) {
    std::istringstream help(CommandLine::help());
    // Counted by the loop below, one for each line that getline delivers.
    int lines = 0;
    // getline drops the newline, so a line may have 80 characters of its own. size() counts bytes,
    // so a character outside ASCII would use up more than one of the 80.
    for (std::string line; std::getline(help, line); ++lines) EXPECT_LE(line.size(), 80u) << line;
    // The limit is 22 because the two rows named in the message bring the total to 24.
    EXPECT_LE(lines, 22) << "with the shell's status line and prompt after it";
    // True just when the help text begins with the usage line, since the search may match at
    // position 0 alone.
    EXPECT_EQ(CommandLine::help().rfind(CommandLine::Usage, 0), 0u) << "the usage comes first";
}

}  // namespace
