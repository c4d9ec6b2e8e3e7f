// Figures for the demo on the virtual clock: a whole show, and one frame of each picture.
#include <benchmark/benchmark.h>

#include <memory>

#include "driver/demo.h"
#include "platform/clocks/virtual_clock.h"
#include "platform/headless/headless_display.h"
#include "platform/services.h"
#include "tests/support/demo_run.h"

namespace {

void WholeShowHeadless(benchmark::State& state) {
    for (auto _ : state) {
        // Built inside the timed loop, so every iteration runs the show on a new display and
        // clock, and their construction counts towards the time.
        Platform::HeadlessDisplay display;
        Platform::VirtualClock clock;
        benchmark::DoNotOptimize(Platform::runProgram(display, clock, demoMain));
    }
    state.SetLabel("1024 frames, start-up and farewell");
}
BENCHMARK(WholeShowHeadless)->Unit(benchmark::kMillisecond);

void drawPlasma(Platform::Machine& machine, Demo& demo) {
    drawPlasmaFrame(machine, demo.plasma, demo.state.frame, demo.state.textRow);
}
void drawTunnel(Platform::Machine& machine, Demo& demo) {
    // The tunnel reads the plasma's sine table, so that table must be filled even when only the
    // tunnel is measured.
    drawTunnelFrame(machine, demo.tunnel, demo.plasma.SineTable, demo.state.frame);
}
void drawFire(Platform::Machine& machine, Demo& demo) { drawFireFrame(machine, demo.fire, demo.state.fireSeed); }

// Runs `Draw` as the frames of a program whose tables start-up has built.
template <void (*Draw)(Platform::Machine&, Demo&)>
void Frame(benchmark::State& state) {
    Platform::HeadlessDisplay display;
    Platform::VirtualClock clock;
    // The timed loop sits inside the program because drawing needs the machine passed in here.
    // Timing starts at the loop, which leaves the start-up and the screen size out of the figure.
    Platform::runProgram(display, clock, [&state](Platform::Machine& machine) {
        const std::unique_ptr<Demo> demo = startedDemo();
        setScreenSize(machine, 80, 50);
        for (auto _ : state) {
            Draw(machine, *demo);
            // Keeps the frame number within 0 to 255: after 255, 256 & 255 gives 0. The fire takes
            // its seed instead.
            demo->state.frame = static_cast<std::int16_t>((demo->state.frame + 1) & 255);
        }
    });
}
BENCHMARK(Frame<drawPlasma>)->Name("PlasmaFrame")->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame<drawTunnel>)->Name("TunnelFrame")->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame<drawFire>)->Name("FireFrame")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
