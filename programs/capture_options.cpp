// Reading kebabia-capture's command line.
#include "programs/capture_options.h"

#include <charconv>

#include "platform/pc/pit.h"
#include "programs/option_reader.h"
#include "recording/video_file.h"

namespace CaptureOptions {

// Turns the command line into Options, a request for help, or an error message. OptionReader
// splits the arguments by the Known table; parse then checks each value and stores it, and the
// first bad one ends the reading through failure. Times go through readTime, which gives them in
// player ticks. Options are checked one at a time, in the order given; whether they fit each
// other, such as a sample rate and a video's kind, is not looked at here.
const char* const Synopsis =
    "usage: kebabia-capture [--wav FILE] [--video FILE]... [--png-at TIME FILE]... [--cast FILE]\n"
    "                       [--rate HZ] [--fps N] [--square] [--scale 1|2] [--quality Q]\n"
    "                       [--colours 24bit|256|16]\n"
    "                       [--cells FILE] [--log FILE] [--notes FILE] [--final FILE]\n"
    "                       [--key-at TIME|start]... [--shift-at TIME]... [--loop N]\n";

// A function and not a constant, because the list of video kinds is asked of the recording code
// when the text is built.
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
           "  --video FILE        the pictures; the kind by the extension:\n"
           "                        .y4m        YUV4MPEG2: the exact frames in Y'CbCr, no sound\n"
           "                        .mp4, .mkv  H.264, with AAC sound\n"
           "                        .webm       VP9, with Opus sound (slower to write)\n"
           "                        .gif        GIF, exact in the 16 colours; no sound\n"
           "                        .webp       animated WebP, lossless; no sound (slower to write)\n"
           "                        .apng, .png animated PNG, exact in the 16 colours; no sound\n"
           "                      .y4m, .mp4, .mkv and .webm are 1440 x 800, each dot 2 x 2 pixels, with\n"
           "                      the pixel shape 20:27 recorded so that players show them at 4:3; GIF,\n"
           "                      WebP and APNG have no room for the shape: they are the dots as they are,\n"
           "                      720 x 400 (see --scale and --square), take --fps up to 50 and play over\n"
           "                      and over. This build writes " +
           Recording::videoExtensions() +
           ".\n"
           "                      Repeatable: all the videos are made in one pass.\n"
           "  --png-at TIME FILE  a still of the screen as it stands at TIME: 720 x 400 with the pixel\n"
           "                      shape 20:27 recorded (see --scale and --square); repeatable\n"
           "  --cast FILE         the terminal show as an asciicast (version 2) for asciinema's players:\n"
           "                      what kebabia writes to an 80 x 50 terminal, each frame at its time,\n"
           "                      ending with the farewell's text\n"
           "  --rate HZ           the sound's sample rate, 8000 to 192000; the AAC sound of .mp4 and .mkv\n"
           "                      goes to 96000, the Opus sound of .webm takes 8000, 12000, 16000, 24000\n"
           "                      or 48000\n"
           "  --fps N             N video frames a second (1 to 240), each showing the screen as it stood\n"
           "                      at its time. Without it, the show's own rate: a frame per music step of\n"
           "                      30 ticks (1193180/61440, about 19.42 a second), on which the demo's frame j\n"
           "                      is video frame 24 + j\n"
           "  --quality Q         .mp4, .mkv and .webm: low (smallest), normal (the default: the whole show\n"
           "                      in 22 MB as .mp4, 26 MB as .webm, at 48 dB PSNR), high, or lossless\n"
           "                      (every frame exact; large, and not every player plays it)\n"
           "  --square            square pixels, for players that ignore the pixel shape: videos at\n"
           "                      1440 x 1080, stills, GIF, WebP and APNG at 720 x 540 (1440 x 1080 with\n"
           "                      --scale 2); each dot as wide as ever and, row by row, a pixel taller or not\n"
           "  --scale N           stills, GIF, WebP and APNG with each dot N x N pixels: 1 (720 x 400, the\n"
           "                      default) or 2 (1440 x 800)\n"
           "  --colours MODE      the cast's colours, as kebabia's --colours: 24bit (the default), 256 or 16\n"
           "                      (--colors works too)\n"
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
           "  --key-at TIME       an ordinary key goes down at TIME; 'start': during start-up\n"
           "  --shift-at TIME     a Shift key alone goes down at TIME\n"
           "                      (in a loop, in each run, at that time of its own)\n"
           "\n"
           "Loop, as kebabia --loop plays it:\n"
           "  --loop N            N runs (1 to 1000), each a fresh start, each farewell held 2 seconds\n"
           "                      (1165 ticks of silence) before the next; the times of every output go on\n"
           "                      from run to run; a key ends the loop with its run\n"
           "\n"
           "Times: a player tick of 2048/1193180 s (about 1.716 ms; 583 ticks make a second), counted from\n"
           "the moment the music starts (tick 0), or seconds from then: 20s, 12.5s, 1:05.2 (a minute and\n"
           "5.2 s), 1:01:05.2. Seconds stand for the last tick at or before them: 20s is tick 11652.\n"
           "\n"
           "Every output is written under a temporary name in its folder; only once all of them are whole\n"
           "are they renamed, together, and an interrupted or failed run replaces none. The paths are\n"
           "checked before the show runs. Standard output says what the show did and which files were\n"
           "written, or which could not be and why.\n"
           "Exit status: 0 done; 1 an output could not be written (the message names it; no output is\n"
           "replaced), or standard output could not be; 2 a bad option or output path, or no output named\n"
           "(nothing is written).\n";
}

namespace {

using OptionReader::Item;
using OptionReader::Takes;

// Both ends are allowed. The checks and the error messages in parse take these limits from here,
// but the usage text has its numbers written out, so a change has to be made there as well.
constexpr int LowestRate = 8000, HighestRate = 192000;
constexpr int HighestFps = 240;
constexpr int HighestLoops = 1000;

// The Known table carries these as plain ints and parse casts them back. A new option needs an
// entry there and a branch of its own in parse: without the branch it would fall through to the
// last one and be read as a Shift key's time.
enum class Id {
    Wav, Video, PngAt, Cast, Rate, Fps, Square, Scale, Quality, Colours, Cells, Log, Notes, Final, KeyAt, ShiftAt, Loop,
    Help
};

// clang-format off
constexpr OptionReader::Option Known[] = {
    {"wav", 0, Takes::Value, int(Id::Wav)},
    {"video", 0, Takes::Value, int(Id::Video)},
    {"png-at", 0, Takes::TwoValues, int(Id::PngAt)},
    {"cast", 0, Takes::Value, int(Id::Cast)},
    {"rate", 0, Takes::Value, int(Id::Rate)},
    {"fps", 0, Takes::Value, int(Id::Fps)},
    {"square", 0, Takes::Nothing, int(Id::Square)},
    {"scale", 0, Takes::Value, int(Id::Scale)},
    {"quality", 0, Takes::Value, int(Id::Quality)},
    {"colours", 0, Takes::Value, int(Id::Colours)},
    {"colors", 0, Takes::Value, int(Id::Colours)},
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
    // Starts from a fresh Parsed, so the options read before the error are dropped.
    Parsed parsed;
    parsed.action = Action::Error;
    parsed.error = std::move(error);
    return parsed;
}

// Takes the whole text or nothing: "48000" passes, while "", "+5", "48k" and a number too large
// for 64 bits do not. After a failure `value` must not be used, since it may hold the leading
// digits: "48k" leaves 48 in it.
bool parseNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// Reads digits into `value` (at most `most` of them); false when there are none or too many.
bool readDigits(std::string_view& text, std::uint64_t& value, std::size_t most, std::size_t* count = nullptr) {
    // The loop runs over all the digits before their number is checked. A very long run may wrap
    // `value`, which unsigned arithmetic allows, but it is then refused for its length; the
    // callers' limits, 12 digits at most, keep accepted values far from wrapping. On failure
    // `text` is not shortened.
    std::size_t n = 0;
    value = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') value = value * 10 + std::uint64_t(text[n++] - '0');
    if (n == 0 || n > most) return false;
    text.remove_prefix(n);
    // The number of digits matters where zeros lead: ".05" and ".5" both read as 5, and only the
    // count tells them apart.
    if (count) *count = n;
    return true;
}

// The output a file option names; null for the others.
std::string* fileOf(Id id, Options& options) {
    // Lets parse treat the single-file outputs alike. Videos and stills are missing on purpose:
    // they may be repeated and are kept in lists.
    switch (id) {
    case Id::Cells: return &options.cells;
    case Id::Log: return &options.log;
    case Id::Notes: return &options.notes;
    case Id::Final: return &options.final;
    case Id::Wav: return &options.wav;
    case Id::Cast: return &options.cast;
    default: return nullptr;
    }
}

constexpr std::string_view TimeForms = "a tick or a time (1000, 20s, 12.5s, 1:05.2)";

}  // namespace

// Gives the player tick for a time. Digits alone are the tick itself; other forms are seconds,
// converted and rounded down. For "1:05.2" the fields 1 and 5 make 65 seconds, the fraction is 2
// with a scale of 10, and (65 x 10 + 2) x 1193180 / (2048 x 10) gives tick 37986. On false, `tick`
// may already have been changed: "20xs" leaves 20 in it.
bool readTime(std::string_view text, std::uint64_t& tick) {
    if (parseNumber(text, tick)) return true;
    // Seconds: S.FFFs, or M:SS.FFF, or H:MM:SS.FFF, the fraction optional; at most microseconds.
    const bool suffixed = text.ends_with('s');
    // The suffix comes off first so that the fields can be read up to the end of the text; whether
    // it belonged there can be told only once the fields are counted.
    if (suffixed) text.remove_suffix(1);
    std::uint64_t fields[3] = {}, field = 0;
    int count = 0;
    for (;;) {
        const bool first = count == 0;
        std::size_t digits = 0;
        // The first field may be large, so "90:00" is 5400 seconds. Each later one has exactly two
        // digits and is below 60: "1:5" and "1:60" are both refused.
        if (!readDigits(text, field, first ? 12 : 2, &digits) || (!first && digits != 2) || (!first && field >= 60))
            return false;
        fields[count++] = field;
        if (text.empty() || text[0] != ':') break;
        // A colon after the third field would start a fourth, past the end of `fields`.
        if (count == 3) return false;
        text.remove_prefix(1);
    }
    if (suffixed != (count == 1)) return false;  // "20s" and "1:05", never "20" (a tick) or "1:05s"
    std::uint64_t fraction = 0;
    std::size_t places = 0;
    if (!text.empty() && text[0] == '.') {
        text.remove_prefix(1);
        // A point needs one to six digits after it, so "12.s" is refused.
        if (!readDigits(text, fraction, 6, &places)) return false;
    }
    // Whatever is left over makes the text no time: the "x" in "20xs", for instance.
    if (!text.empty()) return false;
    std::uint64_t seconds = 0;
    // Each step turns what came before into the next smaller unit: 1:01:05 goes 1, 61, 3665.
    for (int i = 0; i < count; ++i) seconds = seconds * 60 + fields[i];
    std::uint64_t scale = 1;
    // The fraction is in units of 1/scale second: "12.05s" has the fraction 5, two places and a
    // scale of 100.
    for (std::size_t p = 0; p < places; ++p) scale *= 10;
    // seconds x 1193180 / 2048, rounded down, exactly.
    __extension__ using Wide = unsigned __int128;  // 3.6 x 10^21 microseconds at most, times 1193180
    // The fraction stays a whole number and there is one division, at the end, so only the final
    // result is rounded. 20s gives 23863600 / 2048 = 11652.1, which is tick 11652. In 64 bits the
    // product could overflow for long times with six decimals.
    const Wide ticks = (Wide(seconds) * scale + fraction) * Pc::PitClock / (Wide(Pc::TicksDivisor) * scale);
    if (ticks >= Wide(std::uint64_t(-1))) return false;
    tick = std::uint64_t(ticks);
    return true;
}

Parsed parse(std::span<const std::string_view> arguments) {
    Parsed parsed;
    Options& options = parsed.options;
    // The rate and the frame rate need flags to notice a second use. The single-file outputs and
    // --loop do without: an empty name and 0 runs are refused as values, so they can stand for
    // "not given". --square, --scale, --quality and --colours may be repeated, and the last value
    // stands.
    bool rateGiven = false, fpsGiven = false;

    OptionReader::Reader reader(Known, arguments);
    for (Item item = reader.next(); item.kind != Item::Kind::End; item = reader.next()) {
        // kebabia-capture takes no operands; it has always called one an option it does not know, and a
        // missing value is said in its own words, without quotes.
        if (item.kind == Item::Kind::Operand) return failure("unknown option '" + std::string(item.operand) + "'");
        // A missing value is the one problem reworded here; for the others the reader's own
        // message is passed on.
        if (item.kind == Item::Kind::Error) {
            if (item.problem != OptionReader::Problem::ValueMissing) return failure(item.error);
            const bool two = item.option->takes == Takes::TwoValues;
            return failure("option " + OptionReader::spelling(*item.option) + " needs " +
                           (two ? "a tick and a file" : "a value"));
        }
        const Id id = Id(item.option->id);
        // Help ends the reading at once: a mistake before it is still reported, one after it is
        // never seen.
        if (id == Id::Help) {
            parsed.action = Action::Help;
            return parsed;
        }
        const std::string option = OptionReader::spelling(*item.option);
        const std::string_view value = item.value;
        std::uint64_t number = 0;
        // Tried on every option's value, whether or not it should be a number. Failing is no error
        // here; the branches that need a number test isNumber themselves.
        const bool isNumber = parseNumber(value, number);
        std::string* file = fileOf(id, options);
        if (id == Id::Square) {
            options.square = true;
        } else if (file || id == Id::Video) {
            // An empty name has to be refused, as it would look like an output not asked for, and
            // the test for a second use on the next line would miss it.
            if (value.empty()) return failure("option " + option + " needs a file name");
            if (file && !file->empty()) return failure("option " + option + " given twice");
            if (file) *file = value;
            else options.videos.emplace_back(value);
        } else if (id == Id::PngAt) {
            std::uint64_t tick = 0;
            if (!readTime(value, tick))
                return failure("option --png-at: '" + std::string(value) + "' is not " + std::string(TimeForms));
            // The one option with two values: the time is in `value`, the file in `second`. A bad
            // time is reported before an empty name.
            if (item.second.empty()) return failure("option --png-at needs a file name");
            options.stills.push_back({tick, std::string(item.second)});
        } else if (id == Id::Rate) {
            if (rateGiven) return failure("option --rate given twice");
            // isNumber has to be tested along with the range, because "48000Hz" leaves 48000 in
            // `number`. The range check also makes the cast to int below exact.
            if (!isNumber || number < LowestRate || number > HighestRate)
                return failure("option --rate: '" + std::string(value) + "' is not a sample rate from " +
                               std::to_string(LowestRate) + " to " + std::to_string(HighestRate) + " Hz");
            options.rate = int(number);
            rateGiven = true;
        } else if (id == Id::Fps) {
            if (fpsGiven) return failure("option --fps given twice");
            // The videos may be named later on the line, so a limit that hangs on their kind, such
            // as the 50 for GIF, cannot be applied at this point.
            if (!isNumber || number < 1 || number > HighestFps)
                return failure("option --fps: '" + std::string(value) + "' is not a frame rate from 1 to " +
                               std::to_string(HighestFps));
            options.fps = {number, 1};
            fpsGiven = true;
        } else if (id == Id::Loop) {
            // Zero runs means that --loop was not given; the lowest number accepted is 1.
            if (options.loops != 0) return failure("option --loop given twice");
            if (!isNumber || number < 1 || number > HighestLoops)
                return failure("option --loop: '" + std::string(value) + "' is not a number of runs from 1 to " +
                               std::to_string(HighestLoops));
            options.loops = int(number);
        } else if (id == Id::Scale) {
            // Comparing the text is stricter than comparing the number: "02" is refused. What
            // passes is "1" or "2", so `number` holds the scale.
            if (value != "1" && value != "2") return failure("option --scale: '" + std::string(value) + "' is not 1 or 2");
            options.scale = int(number);
        } else if (id == Id::Quality) {
            // The words must match exactly, in lower case; "High" is an error.
            if (value == "low") options.quality = Recording::Quality::Low;
            else if (value == "normal") options.quality = Recording::Quality::Normal;
            else if (value == "high") options.quality = Recording::Quality::High;
            else if (value == "lossless") options.quality = Recording::Quality::Lossless;
            else
                return failure("option --quality: '" + std::string(value) +
                               "' is not one of low, normal, high, lossless");
        } else if (id == Id::Colours) {
            // Both spellings of the option end up here through their shared id, and these values
            // are compared as words: "24bit" is not a number to parseNumber, which does no harm.
            if (value == "24bit") options.colours = CastColours::TrueColour;
            else if (value == "256") options.colours = CastColours::Palette256;
            else if (value == "16") options.colours = CastColours::Ansi16;
            else return failure("option " + option + ": '" + std::string(value) + "' is not one of 24bit, 256, 16");
        } else if (id == Id::KeyAt && value == "start") {
            // A key at start-up goes in a list of its own, since it comes before the music and so
            // has no tick: tick 0 is the moment the music starts.
            options.script.startKeys.push_back("x");
        } else {
            // Only --key-at with a time and --shift-at get this far; every other id has been dealt
            // with above.
            const bool key = id == Id::KeyAt;
            std::uint64_t tick = 0;
            if (!readTime(value, tick))
                return failure("option " + option + ": '" + std::string(value) + "' is not " + std::string(TimeForms) +
                               (key ? ", nor 'start'" : ""));
            // An empty text stands for the Shift key alone, "x" for an ordinary key. Entries keep
            // the order of the command line, not of time: "--key-at 30s --shift-at 20s" puts the
            // later key first.
            options.script.keys.push_back({tick, key ? "x" : ""});
        }
    }
    // Reached when every argument was accepted, an empty command line included; that some output
    // was named is not checked here.
    return parsed;
}

Parsed parse(int argc, char** argv) { return parse(OptionReader::argumentsOf(argc, argv)); }

}  // namespace CaptureOptions
