// Runs the whole demo on the headless backend and keeps what each frame left behind.
#include "tests/demo_run.h"

#include <algorithm>

#include "driver/demo.h"
#include "driver/demo_state.h"
#include "effects/fire.h"
#include "platform/program.h"

namespace {

// Runs the demo to its end on a headless backend while observers add notes, raised events and
// drawn frames to the DemoRun that this pointer names. The callbacks are handed no run of their
// own, so runDemo sets the pointer before installing them and clears it after removing them, which
// allows one run at a time.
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
    record.cells = *TextScreen::screenView().cells;
    record.fireSeed = DemoState::fireSeed;
    // Starts at cell 3840, which is row 48 at 80 cells a row.
    std::copy(FireBuffer.begin() + 3840, FireBuffer.end(), record.fireRows.begin());
}

// Carries the hook to demoWithReadHook, which takes no arguments.
void (*pendingHook)() = nullptr;
void demoWithReadHook() {
    Keyboard::setReadHook(pendingHook);
    demoMain();
}

}  // namespace

DemoRun runDemo(const Platform::HeadlessScript& script, void (*readHook)()) {
    DemoRun run;
    // Room for four parts of 256 frames, so a full run never moves its records.
    run.frames.reserve(1024);
    current = &run;
    Recorder recorder;
    MusicQueue::setObserver(&recorder);
    Demo::setFrameObserver(frameDrawn);
    Platform::HeadlessBackend backend(script);
    pendingHook = readHook;
    run.status = Platform::runProgram(backend, readHook ? demoWithReadHook : demoMain);
    MusicQueue::setObserver(nullptr);
    Demo::setFrameObserver(nullptr);
    current = nullptr;
    run.finalCells = backend.finalCells();
    run.finalScreen = backend.finalScreen();
    run.finalScreen.cells = &run.finalCells;
    run.shownCells = *backend.shown().cells;
    run.shown = backend.shown();
    run.shown.cells = &run.shownCells;
    run.stalled = backend.stalled();
    run.farewell = DemoState::part == 4;
    return run;
}
