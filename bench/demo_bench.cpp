// Figures for the demo on the virtual clock: a whole show, and one frame of each picture.
#include <benchmark/benchmark.h>

#include "driver/data_stream.h"
#include "driver/demo.h"
#include "driver/demo_state.h"
#include "effects/fire.h"
#include "effects/plasma.h"
#include "effects/tunnel.h"
#include "platform/clocks/virtual_clock.h"
#include "platform/headless/headless_display.h"
#include "platform/program.h"
#include "platform/text_screen.h"

namespace {

void WholeShowHeadless(benchmark::State& state) {
    for (auto _ : state) {
        Platform::HeadlessDisplay display;
        Platform::VirtualClock clock;
        benchmark::DoNotOptimize(Platform::runProgram(display, clock, demoMain));
    }
    state.SetLabel("1024 frames, start-up and farewell");
}
BENCHMARK(WholeShowHeadless)->Unit(benchmark::kMillisecond);

// Runs `draw` as the frames of a program that has built the tables.
template <void (*Draw)()>
void Frame(benchmark::State& state) {
    static benchmark::State* current;
    current = &state;
    Platform::HeadlessDisplay display;
    Platform::VirtualClock clock;
    Platform::runProgram(display, clock, [] {
        Demo::resetDemo();
        setScreenSize(80, 50);
        buildSineTable();
        loadPlasmaRamp();
        buildTunnelTables();
        for (int i = 0; i < 30; ++i) readString();
        loadTunnelTexture();
        loadFireColours();
        buildScrollText();
        for (auto _ : *current) {
            Draw();
            DemoState::frame = static_cast<std::int16_t>((DemoState::frame + 1) & 255);
        }
    });
}
BENCHMARK(Frame<drawPlasmaFrame>)->Name("PlasmaFrame")->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame<drawTunnelFrame>)->Name("TunnelFrame")->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame<drawFireFrame>)->Name("FireFrame")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
