// kebabia-capture: runs the demo on a virtual clock and writes down what it drew, queued and played: the
// show as a sound file, videos, stills and a terminal cast, and the plain records that tests read. Its
// outputs are written under temporary names and renamed only once all of them are whole.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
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
#if KEBABIA_HAVE_CAST
#include "platform/terminal/colour_mode.h"
#include "programs/terminal_cast.h"
#endif

namespace {

namespace fs = std::filesystem;
using Recording::OutputError;
using Recording::PendingFile;

using CaptureOptions::Options;
using CaptureOptions::Still;

// ---- Outputs, checked and opened before the run ----

struct Outputs {
    std::unique_ptr<PendingFile> cells, log, notes, final, wav, cast;
    std::vector<std::unique_ptr<PendingFile>> videos, stills;
    std::vector<Recording::VideoKind> videoKinds;
    std::vector<PendingFile*> all;  // every one, records first: renamed in this order, and told in it

    // The outputs that are not (yet) written: all of them but those in `written`.
    std::string listExcept(const std::vector<PendingFile*>& written) const {
        std::string list;
        for (PendingFile* file : all)
            if (std::find(written.begin(), written.end(), file) == written.end())
                list += (list.empty() ? "" : ", ") + file->path();
        return list;
    }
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
    add("--cast", options.cast);
#if !KEBABIA_HAVE_CAST
    if (!options.cast.empty())
        return "--cast " + options.cast + ": this build was made without the terminal display, and writes no casts";
#endif
    for (const std::string& video : options.videos) {
        Recording::VideoKind kind{};
        if (!Recording::videoKindOf(video, kind))
            return "--video " + video + ": no kind of video has the extension '" +
                   fs::path(video).extension().string() + "' (this build writes " + Recording::videoExtensions() + ")";
        const std::string problem = Recording::videoProblem(kind, options.rate, options.fps);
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
    for (const auto& file : opened) outputs.all.push_back(file.get());
    std::size_t next = 0;
    const auto take = [&](const std::string& path) { return path.empty() ? nullptr : std::move(opened[next++]); };
    outputs.cells = take(options.cells);
    outputs.log = take(options.log);
    outputs.notes = take(options.notes);
    outputs.final = take(options.final);
    outputs.wav = take(options.wav);
    outputs.cast = take(options.cast);
    for (std::size_t v = 0; v < options.videos.size(); ++v) outputs.videos.push_back(std::move(opened[next++]));
    for (std::size_t s = 0; s < options.stills.size(); ++s) outputs.stills.push_back(std::move(opened[next++]));
    return "";
}

// ---- Being interrupted: the temporary files go, then the signal ends the program as it would have ----
//
// A file size limit (SIGXFSZ, which would end the program on the spot) is a write error instead: the
// signal is ignored, and the write that passes the limit fails with EFBIG.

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
    std::signal(SIGXFSZ, SIG_IGN);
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
    bool setRows(int rows, std::string& whyNot) override {
        const bool set = HeadlessDisplay::setRows(rows, whyNot);
        if (set && !takenAt_) takenAt_ = {offset_ + music().now(), screens_ ? screens_->size() : 0};
        return set;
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

    // When a display would have been taken for the show (its first setRows), and after how many screens.
    struct Taken {
        std::uint64_t tick;
        std::size_t screensBefore;
    };
    const std::optional<Taken>& takenAt() const { return takenAt_; }

private:
    std::vector<Recording::ScreenChange>* screens_;
    std::uint64_t lastWaitEnd_ = 0;
    std::uint64_t offset_ = 0;
    std::optional<Taken> takenAt_;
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

void report(const OutputError& error) { std::fprintf(stderr, "kebabia-capture: %s\n", error.what()); }

void writeBytes(const std::unique_ptr<PendingFile>& file, std::string_view bytes) {
    if (!file) return;
    checkInterruption();
    file->write(bytes);
    file->finish();
}

// All videos in one pass over the frames: each picture drawn, and converted, once.
void writeVideos(const Options& options, Outputs& outputs, const Recording::Take& take,
                 const TextPixels::CodePageFont& font) {
    if (outputs.videos.empty()) return;
    Recording::VideoSettings settings;
    settings.shape = options.square ? Recording::Shape::Square : Recording::Shape::Doubled;
    settings.picture = {options.scale, options.square};
    settings.quality = options.quality;
    settings.rate = options.fps;
    const std::uint64_t frames = take.frameCount(options.fps);
    settings.sampleRate = take.sampleRate;
    const std::vector<float> sound = take.soundFor(frames, options.fps);
    settings.sound = sound;

    std::vector<std::unique_ptr<Recording::VideoFile>> videos;
    for (std::size_t v = 0; v < outputs.videos.size(); ++v)
        videos.push_back(Recording::openVideoFile(outputs.videoKinds[v], *outputs.videos[v], settings));
    Recording::FramePicture picture(settings.shape);
    std::size_t drawn = take.screens.size();
    ProgressLine progress(frames, options.fps);
    for (std::uint64_t k = 0; k < frames; ++k) {
        checkInterruption();
        const std::size_t screen = take.screenAtFrame(k, options.fps);
        if (screen != drawn) {
            TextPixels::renderSnapshot(take.screens[screen].screen, font, picture.redraw());
            drawn = screen;
        }
        for (const auto& video : videos) video->writeFrame(picture);
        progress.update(k + 1);
    }
    for (const auto& video : videos) {
        checkInterruption();
        video->finish();
    }
}

void writeStills(const Options& options, Outputs& outputs, const Recording::Take& take,
                 const TextPixels::CodePageFont& font) {
    auto picture = std::make_unique<TextPixels::Picture>();
    for (std::size_t s = 0; s < options.stills.size(); ++s) {
        checkInterruption();
        PendingFile& file = *outputs.stills[s];
        const std::uint64_t tick = options.stills[s].tick;
        if (tick > take.lastTick())
            throw file.failure("the recording ends at tick " + std::to_string(take.lastTick()) + ", before tick " +
                               std::to_string(tick));
        TextPixels::renderSnapshot(take.screens[take.screenAtTick(tick)].screen, font, *picture);
        Recording::writeStill(file, *picture, {options.scale, options.square});
    }
}

void writeCast(const Options& options, Outputs& outputs, const Recording::Take& take, const RecordingDisplay& display) {
    if (!outputs.cast) return;
    checkInterruption();
#if KEBABIA_HAVE_CAST
    const Terminal::ColourMode mode = options.colours == CaptureOptions::CastColours::Palette256
                                          ? Terminal::ColourMode::Palette256
                                      : options.colours == CaptureOptions::CastColours::Ansi16
                                          ? Terminal::ColourMode::Ansi16
                                          : Terminal::ColourMode::TrueColour;
    std::optional<TerminalCast::Taken> taken;
    if (display.takenAt()) taken = TerminalCast::Taken{display.takenAt()->tick, display.takenAt()->screensBefore};
    const std::vector<Recording::CastEvent> events = TerminalCast::paint(take, taken, mode);
    // The type of terminal whose colours these are.
    const char* term = mode == Terminal::ColourMode::Ansi16 ? "xterm" : "xterm-256color";
    Recording::writeCast(*outputs.cast, {Pc::Columns, Pc::MaxRows, "kebabia", term}, events);
#else
    (void)options;
    (void)take;
    (void)display;
#endif
}

// What the show did, in words: "1024 frames drawn, ended by the farewell, final screen 80 x 25".
std::string describeShow(int status, const Capture& record, const RecordingDisplay& display) {
    const char* ending = status != 0           ? "the error path"
                         : display.stalled()   ? "the clock ran dry"
                         : record.farewell     ? "the farewell"
                                               : "a key";
    return std::to_string(record.frames) + " frames drawn, ended by " + ending + ", final screen 80 x " +
           std::to_string(display.finalScreen().rows);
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
    RecordingDisplay display(options.script, options.screens() ? &take.screens : nullptr);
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

    // Each output is made whole under its temporary name, the cheap ones first; after a failure nothing
    // more is made, as nothing of the run will be kept.
    std::optional<OutputError> failure;
    try {
        writeBytes(outputs.cells, record.cells);
        writeBytes(outputs.log, record.log);
        writeBytes(outputs.notes, record.notes);
        writeBytes(outputs.final, {reinterpret_cast<const char*>(final.cells.data()),
                                   static_cast<std::size_t>(final.rows) * Pc::Columns * 2});
        writeStills(options, outputs, take, font);
        if (outputs.wav) {
            checkInterruption();
            const std::uint64_t hold = take.totalSamples() - take.sound.size();
            Recording::writeWav(*outputs.wav, take.sound, hold, take.sampleRate);
            outputs.wav->finish();
        }
        writeCast(options, outputs, take, display);
        writeVideos(options, outputs, take, font);
    } catch (const OutputError& error) {
        report(error);
        failure = error;
    }
    checkInterruption();

    // All whole: all renamed, together. A signal now is taken once they are.
    std::vector<PendingFile*> written;
    std::vector<OutputError> renameFailures;
    if (!failure) {
        for (PendingFile* file : outputs.all) {
            try {
                file->replace();
                written.push_back(file);
            } catch (const OutputError& error) {
                report(error);
                renameFailures.push_back(error);
            }
        }
    }
    checkInterruption();

    // Standard output: what the show did, what was written, and what was not and why.
    std::string summary = "the show: " + describeShow(status, record, display);
    if (options.loops) summary += ", " + std::to_string(runs) + (runs == 1 ? " run" : " runs");
    summary += "\n";
    if (!written.empty()) {
        std::string list;
        for (PendingFile* file : written) list += (list.empty() ? "" : ", ") + file->path();
        summary += "written: " + list + "\n";
    }
    const auto notWritten = [](const OutputError& error) {
        return "not written: " + error.path() + " (" + error.why() + ")\n";
    };
    if (failure) {
        summary += notWritten(*failure);
        std::vector<PendingFile*> failed;
        for (PendingFile* file : outputs.all)
            if (file->path() == failure->path()) failed.push_back(file);
        const std::string others = outputs.listExcept(failed);
        if (!others.empty())
            summary += "not written either, as a run replaces its files all together or not at all: " + others + "\n";
    }
    for (const OutputError& error : renameFailures) summary += notWritten(error);
    std::fputs(summary.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "kebabia-capture: standard output: %s%s\n", std::strerror(errno),
                     written.empty() ? "" : " (the files were written)");
        return 1;
    }
    return failure || !renameFailures.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const CaptureOptions::Parsed parsed = CaptureOptions::parse(argc, argv);
    if (parsed.action == CaptureOptions::Action::Help) {
        std::fputs(CaptureOptions::usage().c_str(), stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "kebabia-capture: standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return 0;
    }
    if (parsed.action == CaptureOptions::Action::Error) {
        std::fprintf(stderr, "kebabia-capture: %s\nTry 'kebabia-capture --help' for more information.\n",
                     parsed.error.c_str());
        return 2;
    }
    if (!parsed.options.anyOutput()) {
        std::fputs("kebabia-capture: no output named, so nothing to record or write down\n"
                   "Try 'kebabia-capture --help' for more information.\n",
                   stderr);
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
