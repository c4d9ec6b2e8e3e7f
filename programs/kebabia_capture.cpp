// kebabia-capture: runs the demo on a virtual clock and writes down what it drew, queued and played: the
// show as a sound file, videos and stills, and the plain records that tests read.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/demo.h"
#include "platform/clocks/recording_clock.h"
#include "platform/clocks/virtual_clock.h"
#include "platform/headless/headless_display.h"
#include "platform/machine.h"
#include "platform/pc/code_page_font.h"
#include "platform/pc/screen_text.h"
#include "platform/pc/text_pixels.h"
#include "recording/pending_file.h"
#include "recording/still_file.h"
#include "recording/take.h"
#include "recording/video_file.h"
#include "recording/wav_file.h"

namespace {

namespace fs = std::filesystem;
using Recording::OutputError;
using Recording::PendingFile;

constexpr int DefaultRate = 48000, LowestRate = 8000, HighestRate = 192000;
constexpr int HighestFps = 240;

constexpr const char* Synopsis =
    "usage: kebabia-capture [--wav FILE] [--video FILE]... [--png-at TICK FILE]...\n"
    "                       [--rate HZ] [--fps N] [--square]\n"
    "                       [--cells FILE] [--log FILE] [--notes FILE] [--final FILE]\n"
    "                       [--key-at TICK|start]... [--shift-at TICK]...\n";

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
           "\n"
           "Ticks are 2048/1193180 s (about 1.716 ms); tick 0 is the moment the music starts.\n"
           "Every output is written under a temporary name in its folder and renamed when it is whole; the\n"
           "paths are checked before the show runs. Standard output gets one line: the exit status, the\n"
           "frames drawn, how the show ended and the final screen's size.\n"
           "Exit status: 0 done; 1 an output could not be written (the message names it; the others are\n"
           "written); 2 a bad option or output path (nothing is written).\n";
}

struct Still {
    std::uint64_t tick;
    std::string path;
};

struct Options {
    std::string cells, log, notes, final, wav;
    std::vector<std::string> videos;
    std::vector<Still> stills;
    int rate = DefaultRate;
    Recording::FrameRate fps = Recording::ShowRate;
    bool square = false;
    Platform::HeadlessScript script;

    bool sound() const { return !wav.empty() || !videos.empty(); }
    bool pictures() const { return !videos.empty() || !stills.empty(); }
};

// ---- Options ----

bool parseNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// Returns an error message, "help", or "" when the options are good.
std::string parseOptions(int argc, char** argv, Options& options) {
    bool rateGiven = false, fpsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") return "help";
        if (option == "--square") {
            options.square = true;
            continue;
        }
        std::string* file = option == "--cells"   ? &options.cells
                            : option == "--log"   ? &options.log
                            : option == "--notes" ? &options.notes
                            : option == "--final" ? &options.final
                            : option == "--wav"   ? &options.wav
                                                  : nullptr;
        const bool known = file || option == "--video" || option == "--png-at" || option == "--rate" ||
                           option == "--fps" || option == "--key-at" || option == "--shift-at";
        if (!known) return "unknown option '" + option + "'";
        const int values = option == "--png-at" ? 2 : 1;
        if (i + values >= argc) return "option " + option + " needs " + (values == 2 ? "a tick and a file" : "a value");
        const std::string_view value = argv[++i];
        std::uint64_t number = 0;
        const bool isNumber = parseNumber(value, number);
        if (file || option == "--video") {
            if (value.empty()) return "option " + option + " needs a file name";
            if (file && !file->empty()) return "option " + option + " given twice";
            if (file) *file = value;
            else options.videos.emplace_back(value);
        } else if (option == "--png-at") {
            if (!isNumber) return "option --png-at: '" + std::string(value) + "' is not a tick (a whole number from 0)";
            const std::string_view path = argv[++i];
            if (path.empty()) return "option --png-at needs a file name";
            options.stills.push_back({number, std::string(path)});
        } else if (option == "--rate") {
            if (rateGiven) return "option --rate given twice";
            if (!isNumber || number < LowestRate || number > HighestRate)
                return "option --rate: '" + std::string(value) + "' is not a sample rate from " +
                       std::to_string(LowestRate) + " to " + std::to_string(HighestRate) + " Hz";
            options.rate = int(number);
            rateGiven = true;
        } else if (option == "--fps") {
            if (fpsGiven) return "option --fps given twice";
            if (!isNumber || number < 1 || number > HighestFps)
                return "option --fps: '" + std::string(value) + "' is not a frame rate from 1 to " +
                       std::to_string(HighestFps);
            options.fps = {number, 1};
            fpsGiven = true;
        } else if (option == "--key-at" && value == "start") {
            options.script.startKeys.push_back("x");
        } else {
            const bool key = option == "--key-at";
            if (!isNumber)
                return "option " + option + ": '" + std::string(value) + "' is not a tick (a whole number from 0" +
                       (key ? ", or 'start')" : ")");
            options.script.keys.push_back({number, key ? "x" : ""});
        }
    }
    return "";
}

// ---- Outputs, checked and opened before the run ----

struct Outputs {
    std::unique_ptr<PendingFile> cells, log, notes, final, wav;
    std::vector<std::unique_ptr<PendingFile>> videos, stills;
    std::vector<Recording::VideoKind> videoKinds;
};

// The file a path names, for telling two apart: absolute, with its links and dot folders resolved.
fs::path identity(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : resolved;
}

// "" when every output can be written; else what is wrong, naming the file. Opens them all (their
// temporary files) only when all are good.
std::string checkOutputs(const Options& options, Outputs& outputs) {
    std::vector<std::pair<std::string, std::string>> named;  // label, path
    const auto add = [&](const char* option, const std::string& path) {
        if (!path.empty()) named.emplace_back(std::string(option) + " " + path, path);
    };
    add("--cells", options.cells);
    add("--log", options.log);
    add("--notes", options.notes);
    add("--final", options.final);
    add("--wav", options.wav);
    for (const std::string& video : options.videos) {
        Recording::VideoKind kind{};
        if (!Recording::videoKindOf(video, kind))
            return "--video " + video + ": no kind of video has the extension '" +
                   fs::path(video).extension().string() + "' (this build writes " + Recording::videoExtensions() + ")";
        const std::string problem = Recording::videoProblem(kind, options.rate);
        if (!problem.empty()) return "--video " + video + ": " + problem;
        outputs.videoKinds.push_back(kind);
        add("--video", video);
    }
    for (const Still& still : options.stills)
        named.emplace_back("--png-at " + std::to_string(still.tick) + " " + still.path, still.path);

    for (std::size_t a = 0; a < named.size(); ++a) {
        for (std::size_t b = 0; b < a; ++b) {
            std::error_code error;
            if (identity(named[a].second) == identity(named[b].second) ||
                fs::equivalent(named[a].second, named[b].second, error))
                return named[b].first + " and " + named[a].first + ": the same file for two outputs";
        }
    }

    std::vector<std::unique_ptr<PendingFile>> opened;
    try {
        for (const auto& [label, path] : named) opened.push_back(std::make_unique<PendingFile>(path));
    } catch (const OutputError& error) {
        return error.what();  // the files opened so far go with `opened`
    }
    std::size_t next = 0;
    const auto take = [&](const std::string& path) { return path.empty() ? nullptr : std::move(opened[next++]); };
    outputs.cells = take(options.cells);
    outputs.log = take(options.log);
    outputs.notes = take(options.notes);
    outputs.final = take(options.final);
    outputs.wav = take(options.wav);
    for (std::size_t v = 0; v < options.videos.size(); ++v) outputs.videos.push_back(std::move(opened[next++]));
    for (std::size_t s = 0; s < options.stills.size(); ++s) outputs.stills.push_back(std::move(opened[next++]));
    return "";
}

// ---- Being interrupted: the temporary files go, then the signal ends the program as it would have ----

volatile std::sig_atomic_t interruption = 0;

extern "C" void noteInterruption(int signal) { interruption = signal; }

struct Interrupted {
    int signal;
};

void installInterruptions() {
    struct sigaction action {};
    action.sa_handler = noteInterruption;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void checkInterruption() {
    if (interruption) throw Interrupted{int(interruption)};
}

// ---- The run ----

// The records, written down as the demo draws its frames and the player starts its notes.
struct Capture final : Platform::MusicQueue::Observer, FrameObserver {
    std::string cells, log, notes;
    int frames = 0;
    bool farewell = false;  // the last frame was drawn: the farewell follows it

    void noteStarted(std::uint64_t tick, Platform::MusicQueue::Entry entry) override {
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%llu %u %.3f\n", static_cast<unsigned long long>(tick),
                                    unsigned(entry.ticks), Pc::toneHz(entry.divisor));
        notes.append(line, static_cast<std::size_t>(n));
    }

    void frameDrawn(const Platform::Machine& machine, const Demo& demo, std::string_view step) override {
        ++frames;
        const Pc::CellMemory& memory = machine.screen.current().cells;
        cells.append(reinterpret_cast<const char*>(memory.data()), memory.size());
        log += std::to_string(machine.music.servedEventTick()) + ' ' + std::to_string(demo.state.part) + ' ' +
               std::to_string(demo.state.frame) + ' ' + std::string(step) + '\n';
        farewell = demo.state.part == 3 && demo.state.frame == 255;
    }
};

// The headless display, keeping every screen it is handed with the tick it came at. The final screen counts
// from the tick the program ended on, the end of its last wait: the sound's fade-out after that (a tick or
// two of samples) is not time the show took.
class RecordingDisplay final : public Platform::HeadlessDisplay {
public:
    RecordingDisplay(Platform::HeadlessScript script, std::vector<Recording::ScreenChange>* screens)
        : HeadlessDisplay(std::move(script)), screens_(screens) {}
    void show(const Pc::ScreenSnapshot& screen) override {
        HeadlessDisplay::show(screen);
        if (screens_) screens_->push_back({music().now(), screen});
    }
    bool waitUntil(const std::function<bool()>& done, Platform::Clock& clock) override {
        const bool ended = HeadlessDisplay::waitUntil(done, clock);
        lastWaitEnd_ = music().now();
        return ended;
    }
    void giveBack(const Pc::ScreenSnapshot& finalScreen) override {
        HeadlessDisplay::giveBack(finalScreen);
        if (screens_) screens_->push_back({lastWaitEnd_, finalScreen});
    }

private:
    std::vector<Recording::ScreenChange>* screens_;
    std::uint64_t lastWaitEnd_ = 0;
};

// ---- Writing ----

// While videos are written, on a terminal: how far, and how fast against the show's own time.
class ProgressLine {
public:
    ProgressLine(std::uint64_t frames, Recording::FrameRate rate)
        : shown_(::isatty(STDERR_FILENO) == 1), frames_(frames), rate_(rate), start_(Clock::now()) {}
    ~ProgressLine() {
        if (shown_ && printed_) std::fprintf(stderr, "\r%*s\r", int(width_), "");
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void update(std::uint64_t done) {
        if (!shown_) return;
        const auto now = Clock::now();
        if (printed_ && done < frames_ && now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double played = double(done) * double(rate_.denominator) / double(rate_.numerator);
        char line[128];
        const int n =
            elapsed > 0.05
                ? std::snprintf(line, sizeof line, "kebabia-capture: frame %llu of %llu, %.1fx real time",
                                static_cast<unsigned long long>(done), static_cast<unsigned long long>(frames_),
                                played / elapsed)
                : std::snprintf(line, sizeof line, "kebabia-capture: frame %llu of %llu",
                                static_cast<unsigned long long>(done), static_cast<unsigned long long>(frames_));
        width_ = std::max(width_, std::size_t(n));
        std::fprintf(stderr, "\r%-*s", int(width_), line);
        std::fflush(stderr);
        printed_ = true;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    std::uint64_t frames_;
    Recording::FrameRate rate_;
    Clock::time_point start_, last_;
    bool printed_ = false;
    std::size_t width_ = 0;
};

bool report(const OutputError& error) {
    std::fprintf(stderr, "kebabia-capture: %s\n", error.what());
    return false;
}

bool writeBytes(std::unique_ptr<PendingFile>& file, std::string_view bytes) {
    if (!file) return true;
    try {
        file->write(bytes);
        file->commit();
        return true;
    } catch (const OutputError& error) {
        return report(error);
    }
}

// All videos in one pass over the frames: each picture drawn and converted once.
bool writeVideos(const Options& options, Outputs& outputs, const Recording::Take& take,
                 const TextPixels::CodePageFont& font) {
    if (outputs.videos.empty()) return true;
    const Recording::Shape shape = options.square ? Recording::Shape::Square : Recording::Shape::Doubled;
    Recording::VideoSettings settings;
    settings.shape = shape;
    settings.rate = options.fps;
    const std::uint64_t frames = take.frameCount(options.fps);
    settings.sampleRate = take.sampleRate;
    const std::vector<float> sound = take.soundFor(frames, options.fps);
    settings.sound = sound;

    bool ok = true;
    std::vector<std::unique_ptr<Recording::VideoFile>> videos;
    for (std::size_t v = 0; v < outputs.videos.size(); ++v) {
        try {
            videos.push_back(Recording::openVideoFile(outputs.videoKinds[v], std::move(outputs.videos[v]), settings));
        } catch (const OutputError& error) {
            ok = report(error);
        }
    }
    auto picture = std::make_unique<TextPixels::Picture>();
    Recording::YuvFrame frame;
    std::size_t drawn = take.screens.size();
    ProgressLine progress(frames, options.fps);
    for (std::uint64_t k = 0; k < frames && !videos.empty(); ++k) {
        checkInterruption();
        const std::size_t screen = take.screenAtFrame(k, options.fps);
        if (screen != drawn) {
            TextPixels::renderSnapshot(take.screens[screen].screen, font, *picture);
            Recording::toYuv(*picture, shape, frame);
            drawn = screen;
        }
        for (auto video = videos.begin(); video != videos.end();) {
            try {
                (*video)->writeFrame(frame);
                ++video;
            } catch (const OutputError& error) {
                ok = report(error);
                video = videos.erase(video);  // its temporary file goes with it
            }
        }
        progress.update(k + 1);
    }
    for (auto& video : videos) {
        checkInterruption();
        try {
            video->finish();
        } catch (const OutputError& error) {
            ok = report(error);
        }
    }
    return ok;
}

bool writeStills(const Options& options, Outputs& outputs, const Recording::Take& take,
                 const TextPixels::CodePageFont& font) {
    bool ok = true;
    auto picture = std::make_unique<TextPixels::Picture>();
    for (std::size_t s = 0; s < options.stills.size(); ++s) {
        checkInterruption();
        PendingFile& file = *outputs.stills[s];
        try {
            const std::uint64_t tick = options.stills[s].tick;
            if (tick > take.lastTick())
                throw file.failure("the recording ends at tick " + std::to_string(take.lastTick()) + ", before tick " +
                                   std::to_string(tick));
            TextPixels::renderSnapshot(take.screens[take.screenAtTick(tick)].screen, font, *picture);
            Recording::writeStill(file, *picture,
                                  options.square ? Recording::Shape::Square : Recording::Shape::Doubled);
        } catch (const OutputError& error) {
            file.discard();
            ok = report(error);
        }
    }
    return ok;
}

int run(const Options& options) {
    Outputs outputs;
    const std::string problem = checkOutputs(options, outputs);
    if (!problem.empty()) {
        std::fprintf(stderr, "kebabia-capture: %s\n", problem.c_str());
        return 2;
    }
    TextPixels::CodePageFont font;
    if (options.pictures()) {
        try {
            font = TextPixels::loadCodePageFont();
        } catch (const TextPixels::FontError& error) {
            std::fprintf(stderr, "kebabia-capture: %s\n", error.what());
            return 1;
        }
    }

    Capture record;
    Recording::Take take;
    take.sampleRate = options.rate;
    RecordingDisplay display(options.script, options.pictures() ? &take.screens : nullptr);
    std::unique_ptr<Platform::Clock> clock;
    Platform::RecordingClock* sound = nullptr;
    if (options.sound()) clock.reset(sound = new Platform::RecordingClock(options.rate));
    else clock = std::make_unique<Platform::VirtualClock>();
    const int status = Platform::runProgram(display, *clock, [&record](Platform::Machine& machine) {
        machine.music.setObserver(&record);
        observedDemoMain(machine, record);
    });
    checkInterruption();

    const Pc::ScreenSnapshot& final = display.finalScreen();
    take.held = !Pc::screenTextUtf8(final).empty();  // as the window holds only a farewell with text on it
    if (sound) take.sound = sound->takeSamples();

    bool written = writeBytes(outputs.cells, record.cells);
    written &= writeBytes(outputs.log, record.log);
    written &= writeBytes(outputs.notes, record.notes);
    written &= writeBytes(outputs.final, {reinterpret_cast<const char*>(final.cells.data()),
                                          static_cast<std::size_t>(final.rows) * Pc::Columns * 2});
    if (outputs.wav) {
        checkInterruption();
        try {
            const std::uint64_t hold = take.totalSamples() - take.sound.size();
            Recording::writeWav(*outputs.wav, take.sound, hold, take.sampleRate);
            outputs.wav->commit();
        } catch (const OutputError& error) {
            written = report(error);
        }
    }
    written &= writeStills(options, outputs, take, font);
    written &= writeVideos(options, outputs, take, font);

    const char* ending = display.stalled() ? "the clock ran dry" : record.farewell ? "the farewell" : "a key";
    std::printf("exit status %d, %d frames drawn, ended by %s, final screen 80 x %d\n", status, record.frames, ending,
                final.rows);
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const std::string error = parseOptions(argc, argv, options);
    if (error == "help") {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "kebabia-capture: %s\n%s'kebabia-capture --help' says more.\n", error.c_str(), Synopsis);
        return 2;
    }
    installInterruptions();
    try {
        return run(options);
    } catch (const Interrupted& interrupted) {
        // Every temporary file has gone with the outputs; end as the signal ends a program.
        std::signal(interrupted.signal, SIG_DFL);
        std::raise(interrupted.signal);
        return 128 + interrupted.signal;
    }
}
