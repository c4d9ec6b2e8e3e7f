// Runs the whole demo on the headless display and the virtual clock and keeps what each frame left behind.
#include "tests/support/demo_run.h"

#include <algorithm>

#include "driver/demo.h"
#include "driver/demo_state.h"
#include "effects/fire.h"
#include "platform/clocks/virtual_clock.h"
#include "platform/keyboard.h"
#include "platform/program.h"

namespace {

DemoRun* current = nullptr;

struct Recorder : MusicQueue::Observer {
    void noteStarted(std::uint64_t tick, MusicQueue::Entry entry) override { current->notes.push_back({tick, entry}); }
    void eventRaised(std::uint64_t tick) override { current->raises.push_back(tick); }
};

void frameDrawn(int part, int frame, std::string_view step) {
    FrameRecord& record = current->frames.emplace_back();
    record.tick = MusicQueue::servedEventTick();
    record.part = part;
    record.frame = frame;
    record.step = step;
    record.cells = TextScreen::current().cells;
    record.fireSeed = DemoState::fireSeed;
    std::copy(FireBuffer.begin() + 3840, FireBuffer.end(), record.fireRows.begin());
}

void (*pendingHook)() = nullptr;
void demoWithReadHook() {
    Keyboard::setReadHook(pendingHook);
    demoMain();
}

}  // namespace

DemoRun runDemo(const Platform::HeadlessScript& script, void (*readHook)()) {
    DemoRun run;
    run.frames.reserve(1024);
    current = &run;
    Recorder recorder;
    MusicQueue::setObserver(&recorder);
    Demo::setFrameObserver(frameDrawn);
    Platform::HeadlessDisplay display(script);
    Platform::VirtualClock clock;
    pendingHook = readHook;
    run.status = Platform::runProgram(display, clock, readHook ? demoWithReadHook : demoMain);
    MusicQueue::setObserver(nullptr);
    Demo::setFrameObserver(nullptr);
    current = nullptr;
    run.finalScreen = display.finalScreen();
    run.shown = display.shown();
    run.stalled = display.stalled();
    run.farewell = DemoState::part == 4;
    return run;
}
