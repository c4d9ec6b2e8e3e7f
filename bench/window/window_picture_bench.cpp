// The window's drawing on the CPU, per frame of the demo's own show: the cells that changed redrawn by the
// pixel function and scaled into a 32-bit area as the window's surface takes it, at the default window size
// on a 1280 x 1024 desktop and at a full HD screen's 4:3 area; and the pixels written per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/window/window_picture.h"
#include "tests/support/demo_run.h"

namespace {

const DemoRun& demo() {
    static const DemoRun run = runDemo();
    return run;
}

const TextPixels::CodePageFont& font() {
    static const TextPixels::CodePageFont f = TextPixels::builtInCodePageFont();
    return f;
}

struct Part {
    std::size_t first, last;
};
constexpr Part Parts[] = {{0, 255}, {256, 511}, {512, 1023}};

// Args: the part (0 plasma, 1 tunnel, 2 fire), the area's width and height.
void drawChangedCells(benchmark::State& state) {
    const Part part = Parts[state.range(0)];
    const int width = int(state.range(1)), height = int(state.range(2));
    WindowPicture::LivePicture live(font());
    WindowPicture::Scaler scaler;
    scaler.setSize(width, height);
    std::vector<std::uint32_t> area(std::size_t(width) * height);
    auto* pixels = reinterpret_cast<std::uint8_t*>(area.data());
    Pc::ScreenSnapshot screen;
    screen.rows = 50;
    screen.cursorVisible = false;
    std::size_t k = part.first;
    screen.cells = demo().frames[k].cells;
    live.update(screen);
    double written = 0, drawn = 0;
    std::vector<WindowPicture::Rect> rects;
    for (auto _ : state) {
        k = k == part.last ? part.first : k + 1;
        screen.cells = demo().frames[k].cells;
        scaler.affected(live.update(screen), rects);
        drawn += double(rects.size());
        for (const WindowPicture::Rect& r : rects) {
            scaler.draw(live.picture(), r, pixels, width * 4, {}, live.sameRows().data());
            written += double(r.w) * r.h;
        }
        benchmark::DoNotOptimize(area.data());
    }
    state.counters["pixels/frame"] = written / double(state.iterations());
    state.counters["rects/frame"] = drawn / double(state.iterations());
}
BENCHMARK(drawChangedCells)
    ->ArgNames({"part", "w", "h"})
    ->Args({0, 1088, 816})
    ->Args({1, 1088, 816})
    ->Args({2, 1088, 816})
    ->Args({0, 1440, 1080})
    ->Unit(benchmark::kMicrosecond);

// The whole show's 1024 frames one after another, as the window draws them: what the show's CPU figure
// holds of the drawing.
// A window area of the benchmark's size and the scaler for it, and the screen the show's frames go through.
struct ShowDrawing {
    ShowDrawing(int width, int height) : width(width), area(std::size_t(width) * height) {
        scaler.setSize(width, height);
        screen.rows = 50;
        screen.cursorVisible = false;
    }
    int width;
    WindowPicture::Scaler scaler;
    std::vector<std::uint32_t> area;
    Pc::ScreenSnapshot screen;
    std::vector<WindowPicture::Rect> rects;
};

void drawWholeShow(benchmark::State& state) {
    ShowDrawing show(int(state.range(0)), int(state.range(1)));
    auto& [width, scaler, area, screen, rects] = show;
    for (auto _ : state) {
        WindowPicture::LivePicture live(font());
        for (const FrameRecord& frame : demo().frames) {
            screen.cells = frame.cells;
            scaler.affected(live.update(screen), rects);
            for (const WindowPicture::Rect& r : rects)
                scaler.draw(live.picture(), r, reinterpret_cast<std::uint8_t*>(area.data()), width * 4, {},
                            live.sameRows().data());
        }
        benchmark::DoNotOptimize(area.data());
    }
}
BENCHMARK(drawWholeShow)->ArgNames({"w", "h"})->Args({1088, 816})->Unit(benchmark::kMillisecond);

// The whole show as the window's surface draws it (no picture kept: each dot row drawn from the screen as it
// is sampled), the frames one after another, or each after a nap of 5 ms that leaves the caches about as
// cold as a show's frames find them (only the drawing timed).
void drawWholeShowFromScreen(benchmark::State& state) {
    const auto nap = std::chrono::milliseconds(state.range(2));
    ShowDrawing show(int(state.range(0)), int(state.range(1)));
    auto& [width, scaler, area, screen, rects] = show;
    for (auto _ : state) {
        WindowPicture::LivePicture live(font(), false);
        std::chrono::steady_clock::duration drawing{};
        for (const FrameRecord& frame : demo().frames) {
            if (nap.count()) std::this_thread::sleep_for(nap);
            const auto start = std::chrono::steady_clock::now();
            screen.cells = frame.cells;
            scaler.affected(live.update(screen), rects);
            for (const WindowPicture::Rect& r : rects)
                scaler.draw(live.screen(), font(), r, reinterpret_cast<std::uint8_t*>(area.data()), width * 4, {},
                            live.sameRows().data());
            drawing += std::chrono::steady_clock::now() - start;
        }
        benchmark::DoNotOptimize(area.data());
        state.SetIterationTime(std::chrono::duration<double>(drawing).count());
    }
}
BENCHMARK(drawWholeShowFromScreen)
    ->ArgNames({"w", "h", "nap_ms"})
    ->Args({1088, 816, 0})
    ->Args({1088, 816, 5})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The whole area at once, as after a resize.
void drawWholeArea(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    WindowPicture::LivePicture live(font());
    Pc::ScreenSnapshot screen;
    screen.cells = demo().frames[100].cells;
    screen.rows = 50;
    screen.cursorVisible = false;
    live.update(screen);
    WindowPicture::Scaler scaler;
    scaler.setSize(width, height);
    std::vector<std::uint32_t> area(std::size_t(width) * height);
    for (auto _ : state) {
        scaler.draw(live.picture(), {0, 0, width, height}, reinterpret_cast<std::uint8_t*>(area.data()), width * 4, {},
                    live.sameRows().data());
        benchmark::DoNotOptimize(area.data());
    }
}
BENCHMARK(drawWholeArea)->ArgNames({"w", "h"})->Args({1088, 816})->Args({1440, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
