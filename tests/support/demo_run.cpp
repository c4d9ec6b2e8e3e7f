// Runs the whole demo on the headless display and the virtual clock and keeps what each frame left behind.
#include "tests/support/demo_run.h"

#include <algorithm>

#include "platform/clocks/virtual_clock.h"
#include "tests/support/test_peers.h"

namespace {

// Recorder listens to both the music queue and the demo's frames, and its callbacks all append to
// the one DemoRun that runDemo returns. It is hooked up inside the program entry, because only
// there is a machine at hand, while the screens and the stall flag are read from the display after
// runProgram has returned. startedDemo shares none of this and fills a Demo with no machine.
struct Recorder final : Platform::MusicQueue::Observer, FrameObserver {
    explicit Recorder(DemoRun& run) : run(run) {}
    DemoRun& run;

    void noteStarted(std::uint64_t tick, Platform::MusicQueue::Entry entry) override {
        run.notes.push_back({tick, entry});
    }
    void eventRaised(std::uint64_t tick) override { run.raises.push_back(tick); }

    void frameDrawn(const Platform::Machine& machine, const Demo& demo, std::string_view step) override {
        FrameRecord& record = run.frames.emplace_back();
        record.tick = machine.music.servedEventTick();
        record.part = demo.state.part;
        record.frame = demo.state.frame;
        record.step = step;
        record.cells = machine.screen.current().cells;
        record.fireSeed = demo.state.fireSeed;
        // Copies from cell 3840 to the end, so FireBuffer must hold 4000 cells to match the 160
        // entries of fireRows.
        std::copy(demo.fire.FireBuffer.begin() + 3840, demo.fire.FireBuffer.end(), record.fireRows.begin());
        // Overwritten on every frame, so it stays true only if the last frame drawn was part 3,
        // frame 255, which is index 3 * 256 + 255 = 1023.
        run.farewell = demo.state.part == 3 && demo.state.frame == 255;
    }
};

}  // namespace

DemoRun runDemo(const Platform::HeadlessScript& script, const std::function<void(Platform::Machine&)>& readHook) {
    DemoRun run;
    run.frames.reserve(1024);
    Recorder recorder(run);
    Platform::HeadlessDisplay display(script);
    Platform::VirtualClock clock;
    run.status = Platform::runProgram(display, clock, [&](Platform::Machine& machine) {
        machine.music.setObserver(&recorder);
        if (readHook) Platform::KeyboardTestPeer::setReadHook(machine.keyboard, [&] { readHook(machine); });
        observedDemoMain(machine, recorder);
    });
    run.finalScreen = display.finalScreen();
    run.shown = display.shown();
    run.stalled = display.stalled();
    return run;
}

std::unique_ptr<Demo> startedDemo() {
    auto demo = std::make_unique<Demo>();
    buildSineTable(demo->plasma);
    // The load calls share demo->data, so their order among themselves decides which items each
    // one gets.
    loadPlasmaRamp(demo->plasma, demo->data);
    buildTunnelTables(demo->tunnel);
    loadMusicTables(demo->music, demo->data);
    loadTunnelTexture(demo->tunnel, demo->data);
    loadFireColours(demo->fire, demo->data);
    buildScrollText(demo->plasma);
    return demo;
}
