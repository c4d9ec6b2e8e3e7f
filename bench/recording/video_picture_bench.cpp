// What one video frame costs before the encoder: the pixel function and the conversion to Y'CbCr 4:2:0, in
// both shapes, on a plasma-like screen of light shades in changing colours.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/pc/code_page_font.h"
#include "platform/pc/text_pixels.h"
#include "recording/video_picture.h"

namespace {

Pc::ScreenSnapshot shadeScreen() {
    Pc::ScreenSnapshot screen;
    screen.rows = 50;
    screen.cursorVisible = false;
    for (int n = 0; n < 4000; ++n) {
        screen.cells[2 * n] = 0xB0;
        screen.cells[2 * n + 1] = std::uint8_t((n * 7 + n / 80) & 0x7F);
    }
    return screen;
}

void frame(benchmark::State& state) {
    const auto shape = state.range(0) ? Recording::Shape::Square : Recording::Shape::Doubled;
    const TextPixels::CodePageFont font = TextPixels::builtInCodePageFont();
    const Pc::ScreenSnapshot screen = shadeScreen();
    auto picture = std::make_unique<TextPixels::Picture>();
    Recording::YuvFrame yuv;
    for (auto _ : state) {
        TextPixels::renderSnapshot(screen, font, *picture);
        Recording::toYuv(*picture, shape, yuv);
        benchmark::DoNotOptimize(yuv.data.data());
    }
    state.SetLabel(state.range(0) ? "square 1440 x 1080" : "doubled 1440 x 800");
}
BENCHMARK(frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
