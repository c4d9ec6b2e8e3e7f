// Reading kebabia-capture's command line.
#include "programs/capture_options.h"

#include <charconv>

#include "programs/option_reader.h"
#include "recording/video_file.h"

namespace CaptureOptions {

const char* const Synopsis =
    "usage: kebabia-capture [--wav FILE] [--video FILE]... [--png-at TICK FILE]...\n"
    "                       [--rate HZ] [--fps N] [--square]\n"
    "                       [--cells FILE] [--log FILE] [--notes FILE] [--final FILE]\n"
    "                       [--key-at TICK|start]... [--shift-at TICK]... [--loop N]\n";

std::string usage() {
    return std::string(Synopsis) +
           "Runs the demo on a virtual clock, as fast as it can, and writes down what it drew, queued and\n"
           "played.\n"
           "\n"
           "Recordings: the show exactly as it plays, with the window's pictures (9 x 8 dot cells in the\n"
           "console font) and the audio device's samples. After the farewell the last picture and silence\n"
           "are held for 2 seconds, as the window holds them; a show ended by a key ends there.\n"
           "  --wav FILE          the sound, 16-bit mono PCM at 48000 Hz (or --rate), sample for sample\n"
           "                      what the audio device plays: sample 0 is tick 0, each tick falls on the\n"
           "                      sample the device's count gives it, and a tone set there sounds 2 ms\n"
           "                      later (the synthesizer's fade-in lead), as on the device\n"
           "  --video FILE        the pictures, with the sound where the file takes it; the kind by the\n"
           "                      extension:\n"
           "                        .y4m        YUV4MPEG2: the exact frames, no sound\n"
           "                        .mp4, .mkv  H.264, with AAC sound\n"
           "                        .webm       VP9, with Opus sound (slower to write)\n"
           "                      This build writes " +
           Recording::videoExtensions() +
           ".\n"
           "                      Repeatable: all the videos are made in one pass.\n"
           "  --png-at TICK FILE  a still of the screen as it stands at player tick TICK: 720 x 400, or\n"
           "                      1440 x 1080 with --square; repeatable\n"
           "  --rate HZ           the sound's sample rate, 8000 to 192000; the AAC sound of .mp4 and .mkv\n"
           "                      goes to 96000, the Opus sound of .webm takes 8000, 12000, 16000, 24000\n"
           "                      or 48000\n"
           "  --fps N             N video frames a second (1 to 240), each showing the screen as it stood\n"
           "                      at its time. Without it, the show's own rate: a frame per music step of\n"
           "                      30 ticks (1193180/61440, about 19.42 a second), on which the demo's frame j\n"
           "                      is video frame 24 + j\n"
           "  --square            square pixels: videos and stills at 1440 x 1080, for players that ignore\n"
           "                      the pixel shape. Without it videos are 1440 x 800, each dot 2 x 2 pixels,\n"
           "                      with the pixel shape 20:27 recorded so that players show it at 4:3\n"
           "While videos are written, a progress line goes to standard error when that is a terminal.\n"
           "\n"
           "Records:\n"
           "  --cells FILE        for each frame drawn, the 8000 bytes of the 80 x 50 cell memory after its\n"
           "                      drawing: for each cell, row by row, its character and its attribute\n"
           "  --log FILE          a line per frame drawn: TICK PART FRAME STEP\n"
           "                        TICK   the player tick its play event was raised at\n"
           "                        PART   0 plasma, 1 tunnel, 2 and 3 fire\n"
           "                        FRAME  0 to 255 within its part\n"
           "                        STEP   the music string it queued\n"
           "  --notes FILE        a line per note the player started: TICK LENGTH HZ\n"
           "                        TICK    the player tick it started at\n"
           "                        LENGTH  how long it sounds, in ticks\n"
           "                        HZ      its tone (1193180 / divisor), three decimals; 0.000 for a rest\n"
           "  --final FILE        the cell memory as the program ends (80 x rows x 2 bytes)\n"
           "\n"
           "Keys, for every output (a show ended by a key is recorded as long as it ran):\n"
           "  --key-at TICK       an ordinary key goes down at that player tick; 'start': during start-up\n"
           "  --shift-at TICK     a Shift key alone goes down at that player tick\n"
           "                      (in a loop, in each run, at that tick of its own)\n"
           "\n"
           "Loop, as kebabia --loop plays it:\n"
           "  --loop N            N runs (1 to 1000), each a fresh start, each farewell held 2 seconds\n"
           "                      (1165 ticks of silence) before the next; the times of every output go on\n"
           "                      from run to run; a key ends the loop with its run\n"
           "\n"
           "Ticks are 2048/1193180 s (about 1.716 ms); tick 0 is the moment the music starts.\n"
           "Every output is written under a temporary name in its folder and renamed when it is whole; the\n"
           "paths are checked before the show runs. Standard output gets one line: the exit status, the\n"
           "frames drawn, how the show ended and the final screen's size.\n"
           "Exit status: 0 done; 1 an output could not be written (the message names it; the others are\n"
           "written); 2 a bad option or output path (nothing is written).\n";
}

namespace {

using OptionReader::Item;
using OptionReader::Takes;

constexpr int LowestRate = 8000, HighestRate = 192000;
constexpr int HighestFps = 240;
constexpr int HighestLoops = 1000;

enum class Id { Wav, Video, PngAt, Rate, Fps, Square, Cells, Log, Notes, Final, KeyAt, ShiftAt, Loop, Help };

// clang-format off
constexpr OptionReader::Option Known[] = {
    {"wav", 0, Takes::Value, int(Id::Wav)},
    {"video", 0, Takes::Value, int(Id::Video)},
    {"png-at", 0, Takes::TwoValues, int(Id::PngAt)},
    {"rate", 0, Takes::Value, int(Id::Rate)},
    {"fps", 0, Takes::Value, int(Id::Fps)},
    {"square", 0, Takes::Nothing, int(Id::Square)},
    {"cells", 0, Takes::Value, int(Id::Cells)},
    {"log", 0, Takes::Value, int(Id::Log)},
    {"notes", 0, Takes::Value, int(Id::Notes)},
    {"final", 0, Takes::Value, int(Id::Final)},
    {"key-at", 0, Takes::Value, int(Id::KeyAt)},
    {"shift-at", 0, Takes::Value, int(Id::ShiftAt)},
    {"loop", 0, Takes::Value, int(Id::Loop)},
    {"help", 'h', Takes::Nothing, int(Id::Help)},
};
// clang-format on

Parsed failure(std::string error) {
    Parsed parsed;
    parsed.action = Action::Error;
    parsed.error = std::move(error);
    return parsed;
}

bool parseNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// The output a file option names; null for the others.
std::string* fileOf(Id id, Options& options) {
    switch (id) {
    case Id::Cells: return &options.cells;
    case Id::Log: return &options.log;
    case Id::Notes: return &options.notes;
    case Id::Final: return &options.final;
    case Id::Wav: return &options.wav;
    default: return nullptr;
    }
}

}  // namespace

Parsed parse(std::span<const std::string_view> arguments) {
    Parsed parsed;
    Options& options = parsed.options;
    bool rateGiven = false, fpsGiven = false;

    OptionReader::Reader reader(Known, arguments);
    for (Item item = reader.next(); item.kind != Item::Kind::End; item = reader.next()) {
        // kebabia-capture takes no operands; it has always called one an option it does not know, and a
        // missing value is said in its own words, without quotes.
        if (item.kind == Item::Kind::Operand) return failure("unknown option '" + std::string(item.operand) + "'");
        if (item.kind == Item::Kind::Error) {
            if (item.problem != OptionReader::Problem::ValueMissing) return failure(item.error);
            const bool two = item.option->takes == Takes::TwoValues;
            return failure("option " + OptionReader::spelling(*item.option) + " needs " +
                           (two ? "a tick and a file" : "a value"));
        }
        const Id id = Id(item.option->id);
        if (id == Id::Help) {
            parsed.action = Action::Help;
            return parsed;
        }
        const std::string option = OptionReader::spelling(*item.option);
        const std::string_view value = item.value;
        std::uint64_t number = 0;
        const bool isNumber = parseNumber(value, number);
        std::string* file = fileOf(id, options);
        if (id == Id::Square) {
            options.square = true;
        } else if (file || id == Id::Video) {
            if (value.empty()) return failure("option " + option + " needs a file name");
            if (file && !file->empty()) return failure("option " + option + " given twice");
            if (file) *file = value;
            else options.videos.emplace_back(value);
        } else if (id == Id::PngAt) {
            if (!isNumber)
                return failure("option --png-at: '" + std::string(value) + "' is not a tick (a whole number from 0)");
            if (item.second.empty()) return failure("option --png-at needs a file name");
            options.stills.push_back({number, std::string(item.second)});
        } else if (id == Id::Rate) {
            if (rateGiven) return failure("option --rate given twice");
            if (!isNumber || number < LowestRate || number > HighestRate)
                return failure("option --rate: '" + std::string(value) + "' is not a sample rate from " +
                               std::to_string(LowestRate) + " to " + std::to_string(HighestRate) + " Hz");
            options.rate = int(number);
            rateGiven = true;
        } else if (id == Id::Fps) {
            if (fpsGiven) return failure("option --fps given twice");
            if (!isNumber || number < 1 || number > HighestFps)
                return failure("option --fps: '" + std::string(value) + "' is not a frame rate from 1 to " +
                               std::to_string(HighestFps));
            options.fps = {number, 1};
            fpsGiven = true;
        } else if (id == Id::Loop) {
            if (options.loops != 0) return failure("option --loop given twice");
            if (!isNumber || number < 1 || number > HighestLoops)
                return failure("option --loop: '" + std::string(value) + "' is not a number of runs from 1 to " +
                               std::to_string(HighestLoops));
            options.loops = int(number);
        } else if (id == Id::KeyAt && value == "start") {
            options.script.startKeys.push_back("x");
        } else {
            const bool key = id == Id::KeyAt;
            if (!isNumber)
                return failure("option " + option + ": '" + std::string(value) +
                               "' is not a tick (a whole number from 0" + (key ? ", or 'start')" : ")"));
            options.script.keys.push_back({number, key ? "x" : ""});
        }
    }
    return parsed;
}

Parsed parse(int argc, char** argv) { return parse(OptionReader::argumentsOf(argc, argv)); }

}  // namespace CaptureOptions
