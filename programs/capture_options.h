// kebabia-capture's command line: which recordings and records to write, and the keys to script. Pure: it
// reads the arguments and says what to do; kebabia-capture's main() does it.
//
// Read getopt-style through the option reader, as kebabia's are: long options may be shortened to any
// unambiguous prefix and take their value as "--rate=48000" or "--rate 48000"; --png-at takes a tick and a
// file ("--png-at TICK FILE", or "--png-at=TICK FILE"); "--" ends the options. kebabia-capture takes no
// operands.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/headless_display.h"
#include "recording/take.h"

namespace CaptureOptions {

inline constexpr int DefaultRate = 48000;

// --png-at TICK FILE.
struct Still {
    std::uint64_t tick;
    std::string path;
};

struct Options {
    std::string cells, log, notes, final, wav;  // "" when not asked for
    std::vector<std::string> videos;
    std::vector<Still> stills;
    int rate = DefaultRate;
    Recording::FrameRate fps = Recording::ShowRate;
    bool square = false;
    int loops = 0;                    // --loop N: N runs, each farewell held; 0: one run, as kebabia plays it
    Platform::HeadlessScript script;  // --key-at, --shift-at

    bool sound() const { return !wav.empty() || !videos.empty(); }
    bool pictures() const { return !videos.empty() || !stills.empty(); }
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

// The options in brief, at the top of --help.
extern const char* const Synopsis;
// --help: the synopsis, then every option, the ticks, the files and the exit statuses.
std::string usage();

}  // namespace CaptureOptions
