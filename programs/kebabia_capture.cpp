// kebabia-capture: runs the demo on the virtual clock and writes down what it drew, queued and played.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver/demo.h"
#include "driver/demo_state.h"
#include "platform/clocks/virtual_clock.h"
#include "platform/headless/headless_display.h"
#include "platform/music_queue.h"
#include "platform/program.h"
#include "platform/text_screen.h"

namespace {

constexpr const char* Usage =
    "usage: kebabia-capture [--cells FILE] [--log FILE] [--notes FILE] [--final FILE]\n"
    "                       [--key-at TICK|start]... [--shift-at TICK]...\n"
    "Runs the demo on a virtual clock and writes down what it did:\n"
    "  --cells FILE     for each frame drawn, the 8000 bytes of the 80 x 50 cell memory after its drawing\n"
    "  --log FILE       one line per frame: TICK PART FRAME STEP (TICK: when its play event was raised)\n"
    "  --notes FILE     one line per note started: TICK LENGTH HZ (0.000 for a rest)\n"
    "  --final FILE     the cell memory as the program ends (80 x rows x 2 bytes)\n"
    "  --key-at TICK    an ordinary key goes down at that player tick; 'start': during start-up\n"
    "  --shift-at TICK  a Shift key alone goes down at that player tick\n"
    "Ticks are 2048/1193180 s; tick 0 is the moment the music starts.\n";

struct Options {
    std::string cells, log, notes, final;
    Platform::HeadlessScript script;
};

struct Capture : MusicQueue::Observer {
    std::string cells, log, notes;
    int frames = 0;

    void noteStarted(std::uint64_t tick, MusicQueue::Entry entry) override {
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%llu %u %.3f\n", static_cast<unsigned long long>(tick),
                                    unsigned(entry.ticks), MusicQueue::toneHz(entry.divisor));
        notes.append(line, static_cast<std::size_t>(n));
    }
};

Capture* capture = nullptr;

void frameDrawn(int part, int frame, std::string_view step) {
    ++capture->frames;
    const TextScreen::CellMemory& memory = TextScreen::current().cells;
    capture->cells.append(reinterpret_cast<const char*>(memory.data()), memory.size());
    capture->log += std::to_string(MusicQueue::servedEventTick()) + ' ' + std::to_string(part) + ' ' +
                    std::to_string(frame) + ' ' + std::string(step) + '\n';
}

bool parseTick(std::string_view text, std::uint64_t& tick) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), tick);
    return error == std::errc{} && end == text.data() + text.size();
}

// Returns an error message, or "" when the options are good.
std::string parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") return "help";
        std::string* file = option == "--cells"   ? &options.cells
                            : option == "--log"   ? &options.log
                            : option == "--notes" ? &options.notes
                            : option == "--final" ? &options.final
                                                  : nullptr;
        const bool key = option == "--key-at";
        const bool shift = option == "--shift-at";
        if (!file && !key && !shift) return "unknown option '" + std::string(option) + "'";
        if (i + 1 >= argc) return "option " + std::string(option) + " needs a value";
        const std::string_view value = argv[++i];
        if (file) {
            if (value.empty()) return "option " + std::string(option) + " needs a file name";
            *file = value;
        } else if (key && value == "start") {
            options.script.startKeys.push_back("x");
        } else {
            std::uint64_t tick = 0;
            if (!parseTick(value, tick)) {
                return "option " + std::string(option) + ": '" + std::string(value) +
                       "' is not a tick (a whole number from 0" + (key ? ", or 'start')" : ")");
            }
            options.script.keys.push_back({tick, key ? "x" : ""});
        }
    }
    return "";
}

bool writeFile(const std::string& path, const char* data, std::size_t size) {
    if (path.empty()) return true;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "kebabia-capture: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool ok = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !ok) {
        std::fprintf(stderr, "kebabia-capture: writing %s failed: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const std::string error = parseOptions(argc, argv, options);
    if (error == "help") {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "kebabia-capture: %s\n%s", error.c_str(), Usage);
        return 2;
    }

    Capture record;
    capture = &record;
    MusicQueue::setObserver(&record);
    Demo::setFrameObserver(frameDrawn);
    Platform::HeadlessDisplay display(options.script);
    Platform::VirtualClock clock;
    const int status = Platform::runProgram(display, clock, demoMain);
    MusicQueue::setObserver(nullptr);
    Demo::setFrameObserver(nullptr);

    const TextScreen::Snapshot& final = display.finalScreen();
    const bool written = writeFile(options.cells, record.cells.data(), record.cells.size()) &&
                         writeFile(options.log, record.log.data(), record.log.size()) &&
                         writeFile(options.notes, record.notes.data(), record.notes.size()) &&
                         writeFile(options.final, reinterpret_cast<const char*>(final.cells.data()),
                                   static_cast<std::size_t>(final.rows) * TextScreen::Columns * 2);

    const char* ending = display.stalled() ? "the clock ran dry" : DemoState::part == 4 ? "the farewell" : "a key";
    std::printf("exit status %d, %d frames drawn, ended by %s, final screen 80 x %d\n", status, record.frames, ending,
                final.rows);
    return written ? 0 : 1;
}
