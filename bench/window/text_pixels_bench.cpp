// The pixel function's cost per frame: a changing plasma-like screen at 50 rows, and the 25-row screen.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/pc/text_pixels.h"

namespace {

const TextPixels::CodePageFont& font() {
    static const TextPixels::CodePageFont f = TextPixels::builtInCodePageFont();
    return f;
}

// Shade cells whose colours change every frame, as the plasma's do, so no cache or branch predictor sees
// the same screen twice.
void fill(std::vector<std::uint8_t>& cells, int rows, int frame) {
    for (int n = 0; n < rows * 80; ++n) {
        cells[2 * n] = rows == 50 ? 0xB0 : std::uint8_t(0x20 + (n + frame) % 96);
        cells[2 * n + 1] = std::uint8_t((n / 80 + n % 80 + frame) * 37 >> 2);
    }
}

void renderScreen(benchmark::State& state) {
    const int rows = int(state.range(0));
    std::vector<std::uint8_t> cells(rows * 160);
    auto picture = std::make_unique<TextPixels::Picture>();
    int frame = 0;
    for (auto _ : state) {
        fill(cells, rows, ++frame);
        TextPixels::renderScreen(cells, rows, font(), *picture);
        benchmark::DoNotOptimize(picture->data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(renderScreen)->Arg(50)->Arg(25)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
