// kebabia-capture's command line: which recordings and records to write, and the keys to script. Pure: it
// reads the arguments and says what to do; kebabia-capture's main() does it.
//
// Read getopt-style through the option reader, as kebabia's are: long options may be shortened to any
// unambiguous prefix and take their value as "--rate=48000" or "--rate 48000"; --png-at takes a time and a
// file ("--png-at TIME FILE", or "--png-at=TIME FILE"); "--" ends the options. kebabia-capture takes no
// operands. A time is a player tick ("11652") or seconds from the start of the music ("20s", "12.5s",
// "1:05.2", "0:01:05.2"), which stand for the last tick at or before them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/headless_display.h"
#include "recording/take.h"
#include "recording/video_output.h"

namespace CaptureOptions {

inline constexpr int DefaultRate = 48000;

// --png-at TIME FILE, the time as a tick.
struct Still {
    std::uint64_t tick;
    std::string path;
};

// --colours: the terminal colours a cast is painted in.
enum class CastColours { TrueColour, Palette256, Ansi16 };

struct Options {
    std::string cells, log, notes, final, wav, cast;  // "" when not asked for
    std::vector<std::string> videos;
    std::vector<Still> stills;
    int rate = DefaultRate;
    Recording::FrameRate fps = Recording::ShowRate;
    bool square = false;
    int loops = 0;  // --loop N: N runs, each farewell held; 0: one run, as kebabia plays it
    int scale = 1;  // --scale: of stills and the animated picture kinds
    Recording::Quality quality = Recording::Quality::Normal;
    CastColours colours = CastColours::TrueColour;
    Platform::HeadlessScript script;  // --key-at, --shift-at

    bool sound() const { return !wav.empty() || !videos.empty(); }
    bool pictures() const { return !videos.empty() || !stills.empty(); }
    // Does the run keep the screens it shows (for pictures, or a cast)?
    bool screens() const { return pictures() || !cast.empty(); }
    // Is any output named at all?
    bool anyOutput() const {
        return !cells.empty() || !log.empty() || !notes.empty() || !final.empty() || !wav.empty() || !cast.empty() ||
               pictures();
    }
};

enum class Action { Run, Help, Error };

struct Parsed {
    Action action = Action::Run;
    Options options;    // for Run
    std::string error;  // for Error: one line, without the program's name
};

// Reads the arguments after the program's name. --help acts as soon as it is read: what follows it is not
// looked at.
Parsed parse(std::span<const std::string_view> arguments);
Parsed parse(int argc, char** argv);

// A time as its player tick: a tick itself, or seconds ("20s", "12.5s", "1:05.2", "1:01:05.2") as the last
// tick at or before them. False when `text` is neither.
bool readTime(std::string_view text, std::uint64_t& tick);

// The options in brief, at the top of --help.
extern const char* const Synopsis;
// --help: the synopsis, then every option, the times, the files and the exit statuses.
std::string usage();

}  // namespace CaptureOptions
