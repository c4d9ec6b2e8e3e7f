// The terminal pictures over the whole show's frames: bytes per frame per part in each protocol, and the
// painter's time per frame, the pixel function's share and the encoder's (PNG and base64 for kitty; scaling
// and sixel for sixel). Sizes: kitty's 720 x 400 PNG (the terminal scales it: the same whatever the area),
// sixel in xterm's 80 x 24 (6 x 13 cells: 396 x 299 dots) and in a large terminal (1000 x 750 dots).
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/pc/code_page_font.h"
#include "platform/terminal/picture_painter.h"
#include "tests/support/demo_run.h"

namespace {

struct Sum {
    double bytes = 0, pixelsMs = 0, encodeMs = 0, totalMs = 0;
    int frames = 0;
};

void measure(const char* what, Terminal::PictureProtocol protocol, Terminal::TerminalSize size,
             Terminal::CellPixels cell, const DemoRun& run, const TextPixels::CodePageFont& font) {
    Terminal::PicturePainter painter(protocol, font, false, 1000, 1000);
    Sum parts[4];
    std::string out;
    Pc::ScreenSnapshot screen;
    screen.rows = 50;
    screen.cursorVisible = false;
    for (int pass = 0; pass < 2; ++pass) {  // the first pass warms up; the second is counted
        for (const FrameRecord& frame : run.frames) {
            screen.cells = frame.cells;
            out.clear();
            const auto start = std::chrono::steady_clock::now();
            painter.refresh(screen, size, cell, out);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (pass == 0) continue;
            Sum& s = parts[frame.part];
            s.bytes += double(out.size());
            s.pixelsMs += painter.lastTiming().pixelsMs;
            s.encodeMs += painter.lastTiming().encodeMs;
            s.totalMs += ms;
            ++s.frames;
        }
    }
    const Terminal::PictureArea area = painter.area();
    std::printf("%-28s %4d x %-4d", what, area.width, area.height);
    static const char* const Names[] = {"plasma", "tunnel", "fire", "fire 2"};
    for (int p = 0; p < 4; ++p)
        if (parts[p].frames) std::printf("  %s %5.1f KB", Names[p], parts[p].bytes / parts[p].frames / 1000);
    Sum all;
    for (const Sum& s : parts) {
        all.pixelsMs += s.pixelsMs, all.encodeMs += s.encodeMs, all.totalMs += s.totalMs;
        all.frames += s.frames;
    }
    std::printf("\n%-28s per frame: %.2f ms painting (pixel function %.2f ms, encoder %.2f ms)\n", "",
                all.totalMs / all.frames, all.pixelsMs / all.frames, all.encodeMs / all.frames);
}

}  // namespace

int main() {
    const DemoRun run = runDemo();
    const TextPixels::CodePageFont font = TextPixels::codePageFont();
    measure("kitty PNG (any area)", Terminal::PictureProtocol::Kitty, {24, 80}, {9, 18}, run, font);
    measure("sixel, xterm 80 x 24", Terminal::PictureProtocol::Sixel, {24, 80}, {6, 13}, run, font);
    measure("sixel, large terminal", Terminal::PictureProtocol::Sixel, {52, 140}, {10, 15}, run, font);
    return 0;
}
