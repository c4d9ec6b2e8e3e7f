// Figures for the terminal: the bytes each refresh writes for the demo's own frames, each painted over
// the one before as in the show, for each kind of terminal and each order (row order only, colour order
// only, and the cheaper of the two per frame, as the show paints, with the number of frames row order won);
// a full repaint for comparison; the painter's time per frame in each order, as in tmux.
// With --digest: only a digest of every byte the painter writes over the whole show, for each kind of
// terminal, order and placement (as it is, centred on a larger terminal, clipped by a smaller one), so that
// a change meant to leave the output as it was can be seen to (and profiled, painting and nothing else).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/screen_painter.h"
#include "tests/support/demo_run.h"

namespace {

using Terminal::PaintOrder;

struct Part {
    const char* name;
    std::size_t first, last;  // frame indices
};

constexpr Part Parts[] = {{"plasma", 0, 255}, {"tunnel", 256, 511}, {"fire", 512, 1023}};
// The terminals: each colour mode where the terminal does not take OSC 4 (so without the PC's palette),
// and with the palette set, tab stops at every column and REP as tmux 3.3 (ASCII only) and xterm (any
// glyph) repeat. With the palette set the colour mode makes no difference.
struct Kind {
    const char* name;
    Terminal::TerminalAbilities abilities;
};
constexpr Kind Kinds[] = {
    {"24-bit", {Terminal::ColourMode::TrueColour}},
    {"256-colour", {Terminal::ColourMode::Palette256}},
    {"16-colour", {Terminal::ColourMode::Ansi16}},
    {"PC palette, tabs (screen)", {Terminal::ColourMode::TrueColour, true, Terminal::Repeats::None, true}},
    {"PC palette, tabs, REP ASCII (tmux)", {Terminal::ColourMode::TrueColour, true, Terminal::Repeats::Ascii, true}},
    {"PC palette, tabs, REP (xterm)", {Terminal::ColourMode::TrueColour, true, Terminal::Repeats::All, true}},
};

Pc::ScreenSnapshot view(const Pc::CellMemory& cells) {
    Pc::ScreenSnapshot screen;
    screen.cells = cells;
    screen.rows = 50;
    screen.cursorVisible = false;
    return screen;
}

struct Figures {
    double mean = 0;
    std::size_t least = 0, most = 0;
    int byRows = 0;  // frames that were written in row order
};

// The part's frames painted one over the other, as the show does, after the frame before the part.
Figures paintPart(const DemoRun& run, const Part& part, const Terminal::TerminalAbilities& abilities,
                  PaintOrder order) {
    Terminal::ScreenPainter painter(abilities, order);
    std::string out;
    painter.refresh(view(run.frames[part.first - (part.first ? 1 : 0)].cells), Terminal::Placement{}, out);
    Figures f;
    f.least = ~std::size_t{0};
    std::size_t total = 0;
    for (std::size_t k = part.first; k <= part.last; ++k) {
        out.clear();
        const std::size_t n = painter.refresh(view(run.frames[k].cells), Terminal::Placement{}, out);
        total += n;
        f.least = std::min(f.least, n);
        f.most = std::max(f.most, n);
        f.byRows += n > 0 && painter.lastOrder() == PaintOrder::Rows;
    }
    f.mean = double(total) / double(part.last - part.first + 1);
    return f;
}

// FNV-1a, 64 bits, of `bytes` after `hash`.
std::uint64_t digestOf(std::string_view bytes, std::uint64_t hash) {
    for (const char c : bytes) hash = (hash ^ std::uint8_t(c)) * 0x100000001B3;
    return hash;
}

int printDigests(const DemoRun& run) {
    const Terminal::Placement Placements[] = {
        {}, Terminal::placeScreen(60, 100, 50), Terminal::placeScreen(45, 70, 50)};
    std::string out;
    for (const Kind& kind : Kinds) {
        for (PaintOrder order : {PaintOrder::Rows, PaintOrder::Colours, PaintOrder::Cheaper}) {
            std::uint64_t hash = 0xCBF29CE484222325;
            std::size_t bytes = 0;
            for (const Terminal::Placement& placement : Placements) {
                Terminal::ScreenPainter painter(kind.abilities, order);
                for (const FrameRecord& frame : run.frames) {
                    out.clear();
                    bytes += painter.refresh(view(frame.cells), placement, out);
                    hash = digestOf(out, hash);
                }
            }
            const char* name = order == PaintOrder::Rows ? "rows" : order == PaintOrder::Colours ? "colours" : "cheaper";
            std::printf("%-35s %-8s %10zu bytes, digest %016llx\n", kind.name, name, bytes,
                        static_cast<unsigned long long>(hash));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const DemoRun run = runDemo();
    if (run.frames.size() != 1024) {
        std::fprintf(stderr, "the headless run drew %zu frames, not 1024\n", run.frames.size());
        return 1;
    }
    if (argc > 2 || (argc == 2 && std::strcmp(argv[1], "--digest") != 0)) {
        std::fprintf(stderr, "usage: %s [--digest]\n", argv[0]);
        return 2;
    }
    if (argc == 2) return printDigests(run);
    std::printf("bytes written per frame (80 x 50 terminal, each frame painted over the one before)\n");
    std::printf("%-8s %-35s %7s %7s %7s %7s %7s %7s %8s %12s\n", "part", "terminal", "rows", "colours", "cheaper",
                "min", "max", "by rows", "KB/s", "full repaint");
    std::string out;
    out.reserve(1 << 16);
    for (const Part& part : Parts) {
        for (const Kind& kind : Kinds) {
            const Figures rows = paintPart(run, part, kind.abilities, PaintOrder::Rows);
            const Figures colours = paintPart(run, part, kind.abilities, PaintOrder::Colours);
            const Figures cheaper = paintPart(run, part, kind.abilities, PaintOrder::Cheaper);
            std::size_t full = 0;
            for (std::size_t k = part.first; k <= part.last; ++k) {
                Terminal::ScreenPainter fresh(kind.abilities);
                out.clear();
                full += fresh.refresh(view(run.frames[k].cells), Terminal::Placement{}, out);
            }
            const double frames = double(part.last - part.first + 1);
            // A frame every 30 player ticks: 1193180 / 2048 / 30 frames a second.
            const double perSecond = cheaper.mean * 1193180.0 / 2048.0 / 30.0 / 1024.0;
            std::printf("%-8s %-35s %7.0f %7.0f %7.0f %7zu %7zu %7d %8.1f %12.0f\n", part.name, kind.name, rows.mean,
                        colours.mean, cheaper.mean, cheaper.least, cheaper.most, cheaper.byRows, perSecond,
                        double(full) / frames);
        }
    }

    // The painter's own time per frame over the whole show, 24-bit, repeated for a steadier figure.
    constexpr int Rounds = 20;
    for (PaintOrder order : {PaintOrder::Rows, PaintOrder::Colours, PaintOrder::Cheaper}) {
        Terminal::ScreenPainter painter(Kinds[4].abilities, order);
        const auto start = std::chrono::steady_clock::now();
        std::size_t bytes = 0;
        for (int round = 0; round < Rounds; ++round) {
            for (const FrameRecord& frame : run.frames) {
                out.clear();
                bytes += painter.refresh(view(frame.cells), Terminal::Placement{}, out);
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const char* name = order == PaintOrder::Rows ? "rows" : order == PaintOrder::Colours ? "colours" : "cheaper";
        std::printf("painter time, %-7s: %5.1f us per frame, %s (%d x 1024 frames, %.1f MB written)\n", name,
                    seconds * 1e6 / (Rounds * 1024.0), Kinds[4].name, Rounds, double(bytes) / 1e6);
    }
    return 0;
}
