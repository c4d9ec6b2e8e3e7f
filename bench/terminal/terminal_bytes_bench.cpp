// Figures for the terminal: the bytes each refresh writes for the demo's own frames, each painted over
// the one before as in the show, in each colour mode; a full repaint for comparison; the painter's time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/terminal/screen_painter.h"
#include "tests/support/demo_run.h"

namespace {

struct Part {
    const char* name;
    std::size_t first, last;  // frame indices
};

constexpr Part Parts[] = {{"plasma", 0, 255}, {"tunnel", 256, 511}, {"fire", 512, 1023}};
constexpr Terminal::ColourMode Modes[] = {Terminal::ColourMode::TrueColour, Terminal::ColourMode::Palette256,
                                          Terminal::ColourMode::Ansi16};

TextScreen::Snapshot view(const TextScreen::CellMemory& cells) {
    TextScreen::Snapshot screen;
    screen.cells = cells;
    screen.rows = 50;
    screen.cursorVisible = false;
    return screen;
}

}  // namespace

int main() {
    const DemoRun run = runDemo();
    if (run.frames.size() != 1024) {
        std::fprintf(stderr, "the headless run drew %zu frames, not 1024\n", run.frames.size());
        return 1;
    }
    const Terminal::Placement placement{};
    std::printf("bytes written per frame (80 x 50 terminal, each frame painted over the one before)\n");
    std::printf("%-8s %-11s %8s %8s %8s %10s %14s\n", "part", "mode", "mean", "min", "max", "KB/s", "full repaint");
    std::string out;
    out.reserve(1 << 16);
    for (const Part& part : Parts) {
        for (Terminal::ColourMode mode : Modes) {
            Terminal::ScreenPainter painter(mode);
            painter.refresh(view(run.frames[part.first - (part.first ? 1 : 0)].cells), placement, out);
            std::size_t total = 0, least = ~std::size_t{0}, most = 0, full = 0;
            for (std::size_t k = part.first; k <= part.last; ++k) {
                out.clear();
                const std::size_t n = painter.refresh(view(run.frames[k].cells), placement, out);
                total += n;
                least = std::min(least, n);
                most = std::max(most, n);
            }
            for (std::size_t k = part.first; k <= part.last; ++k) {
                Terminal::ScreenPainter fresh(mode);
                out.clear();
                full += fresh.refresh(view(run.frames[k].cells), placement, out);
            }
            const std::size_t frames = part.last - part.first + 1;
            const double mean = double(total) / double(frames);
            // A frame every 30 player ticks: 1193180 / 2048 / 30 frames a second.
            const double perSecond = mean * 1193180.0 / 2048.0 / 30.0 / 1024.0;
            std::printf("%-8s %-11s %8.0f %8zu %8zu %10.1f %14.0f\n", part.name, Terminal::colourModeName(mode), mean,
                        least, most, perSecond, double(full) / double(frames));
        }
    }

    // The painter's own time per frame over the whole show, 24-bit, repeated for a steadier figure.
    constexpr int Rounds = 20;
    Terminal::ScreenPainter painter;
    const auto start = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    for (int round = 0; round < Rounds; ++round) {
        for (const FrameRecord& frame : run.frames) {
            out.clear();
            bytes += painter.refresh(view(frame.cells), placement, out);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("painter time: %.1f us per frame, 24-bit (%d x 1024 frames, %.1f MB written)\n",
                seconds * 1e6 / (Rounds * 1024.0), Rounds, double(bytes) / 1e6);
    return 0;
}
