// kebabia-capture: runs the demo on a virtual clock and writes down what it drew, queued and played: the
// show as a sound file, videos and stills, and the plain records that tests read.
#include <unistd.h>

#include <cerrno>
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
#include "programs/capture_options.h"
#include "recording/pending_file.h"
#include "recording/still_file.h"
#include "recording/take.h"
#include "recording/video_file.h"
#include "recording/wav_file.h"

namespace {

namespace fs = std::filesystem;
using Recording::OutputError;
using Recording::PendingFile;

using CaptureOptions::Options;
using CaptureOptions::Still;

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
    std::uint64_t offset = 0;  // in a loop, the ticks of the runs before this one: times run on across runs

    void noteStarted(std::uint64_t tick, Platform::MusicQueue::Entry entry) override {
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%llu %u %.3f\n", static_cast<unsigned long long>(offset + tick),
                                    unsigned(entry.ticks), Pc::toneHz(entry.divisor));
        notes.append(line, static_cast<std::size_t>(n));
    }

    void frameDrawn(const Platform::Machine& machine, const Demo& demo, std::string_view step) override {
        ++frames;
        const Pc::CellMemory& memory = machine.screen.current().cells;
        cells.append(reinterpret_cast<const char*>(memory.data()), memory.size());
        log += std::to_string(offset + machine.music.servedEventTick()) + ' ' + std::to_string(demo.state.part) + ' ' +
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
    void start(Platform::Keyboard& keys, const Platform::MusicQueue& music) override {
        offset_ += lastWaitEnd_;  // a loop's next run: its ticks go on from where the last one ended
        lastWaitEnd_ = 0;
        HeadlessDisplay::start(keys, music);
    }
    void show(const Pc::ScreenSnapshot& screen) override {
        HeadlessDisplay::show(screen);
        if (screens_) screens_->push_back({offset_ + music().now(), screen});
    }
    bool waitUntil(const std::function<bool()>& done, Platform::Clock& clock) override {
        const bool ended = HeadlessDisplay::waitUntil(done, clock);
        lastWaitEnd_ = music().now();
        return ended;
    }
    void giveBack(const Pc::ScreenSnapshot& finalScreen) override {
        HeadlessDisplay::giveBack(finalScreen);
        if (screens_) screens_->push_back({offset_ + lastWaitEnd_, finalScreen});
    }
    // The tick the running program's time starts at: the ticks of the runs before it in a loop.
    std::uint64_t offset() const { return offset_; }

private:
    std::vector<Recording::ScreenChange>* screens_;
    std::uint64_t lastWaitEnd_ = 0;
    std::uint64_t offset_ = 0;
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
            font = TextPixels::codePageFont();
        } catch (const TextPixels::FontError& error) {
            std::fprintf(stderr, "kebabia-capture: %s\n", error.what());
            return 1;
        }
    }

    Capture record;
    Recording::Take take;
    take.sampleRate = options.rate;
    RecordingDisplay display(options.script, options.pictures() ? &take.screens : nullptr);
    const Platform::ProgramEntry entry = [&record, &display](Platform::Machine& machine) {
        record.offset = display.offset();
        machine.music.setObserver(&record);
        observedDemoMain(machine, record);
    };
    // A run on a clock of its own; its sound, if any, goes on after the runs' before it.
    const auto runOnce = [&](const auto& run) {
        std::unique_ptr<Platform::Clock> clock;
        Platform::RecordingClock* sound = nullptr;
        if (options.sound()) clock.reset(sound = new Platform::RecordingClock(options.rate));
        else clock = std::make_unique<Platform::VirtualClock>();
        const int status = run(*clock);
        if (sound && take.sound.empty()) {
            take.sound = sound->takeSamples();
        } else if (sound) {
            const std::vector<float> samples = sound->takeSamples();
            take.sound.insert(take.sound.end(), samples.begin(), samples.end());
        }
        return status;
    };
    int status = 0, runs = 1;
    if (options.loops == 0) {
        status = runOnce([&](Platform::Clock& clock) { return Platform::runProgram(display, clock, entry); });
    } else {
        Platform::Loop loop(options.loops);
        while (loop.again()) {
            checkInterruption();
            status = runOnce([&](Platform::Clock& clock) { return Platform::runProgram(display, clock, entry, loop); });
        }
        runs = loop.runs();
    }
    checkInterruption();

    const Pc::ScreenSnapshot& final = display.finalScreen();
    // As the window holds only a farewell with text on it; a loop has held each of its runs' already.
    take.held = options.loops == 0 && !Pc::screenTextUtf8(final).empty();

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
    std::printf("exit status %d, %d frames drawn, ended by %s, final screen 80 x %d", status, record.frames, ending,
                final.rows);
    if (options.loops) std::printf(", %d run%s", runs, runs == 1 ? "" : "s");
    std::printf("\n");
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const CaptureOptions::Parsed parsed = CaptureOptions::parse(argc, argv);
    if (parsed.action == CaptureOptions::Action::Help) {
        std::fputs(CaptureOptions::usage().c_str(), stdout);
        return 0;
    }
    if (parsed.action == CaptureOptions::Action::Error) {
        std::fprintf(stderr, "kebabia-capture: %s\nTry 'kebabia-capture --help' for more information.\n",
                     parsed.error.c_str());
        return 2;
    }
    installInterruptions();
    try {
        return run(parsed.options);
    } catch (const Interrupted& interrupted) {
        // Every temporary file has gone with the outputs; end as the signal ends a program.
        std::signal(interrupted.signal, SIG_DFL);
        std::raise(interrupted.signal);
        return 128 + interrupted.signal;
    }
}
