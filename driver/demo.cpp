// Start-up in its fixed order, the main loop with its three dispatch points, FrameHandler, the farewell.
#include "driver/demo.h"

#include <memory>
#include <string>

#include "platform/services.h"

namespace {

using Platform::Machine;

[[noreturn]] void farewell(Machine& machine) {
    setScreenSize(machine, 80, 25);
    setPrintColour(machine, 7, 0);
    clearScreen(machine);
    printLine(machine, "kux");
    endProgram(machine);
}

void runDemo(Machine& machine, FrameObserver* observer) {
    // The run's tables live on the heap: some 25 KB, more than a small stack should carry.
    const auto demo = std::make_unique<Demo>();

    selectTextMode(machine);
    setScreenSize(machine, 80, 50);
    setFullPrintWindow(machine);
    printText(machine, "k");
    buildSineTable(demo->plasma);
    printText(machine, "e");
    // The four loads share one read position, so their order must match the data: 32 ramp
    // integers, 30 music strings, the texture's 256 integers, then 32 fire colours, 350 items in
    // all.
    loadPlasmaRamp(demo->plasma, demo->data);
    printText(machine, "b");
    buildTunnelTables(demo->tunnel);
    printText(machine, "a");
    loadMusicTables(demo->music, demo->data);
    printText(machine, "b");
    loadTunnelTexture(demo->tunnel, demo->data);
    loadFireColours(demo->fire, demo->data);
    printText(machine, "ia");
    buildScrollText(demo->plasma);
    // The handler holds references to machine and to the heap value owned by this function, so
    // both must outlive the main loop. It is set after the tables are filled, as it reads them.
    setPlayHandler(machine, 1, [&machine, &demo = *demo, observer] { FrameHandler(machine, demo, observer); });
    enablePlayEvent(machine);
    demo->state.frame = 0;
    demo->state.part = 0;
    playMusic(machine, StartString);

    for (;;) {
        checkEvents(machine);
        waitKeyOrEvent(machine);
        checkEvents(machine);
        // An empty string means no key was waiting, so the loop goes on.
        if (!readKey(machine).empty()) break;
    }
    checkEvents(machine);
    endProgram(machine);
}

}  // namespace

void FrameHandler(Machine& machine, Demo& demo, FrameObserver* observer) {
    DemoState& state = demo.state;
    const std::string step = composeStep(demo.music, state.part, state.frame);
    playMusic(machine, step);
    switch (state.part) {
    case 0: drawPlasmaFrame(machine, demo.plasma, state.frame, state.textRow); break;
    case 1: drawTunnelFrame(machine, demo.tunnel, demo.plasma.SineTable, state.frame); break;
    case 2:
    case 3: drawFireFrame(machine, demo.fire, state.fireSeed); break;
    default: break;
    }
    if (observer) observer->frameDrawn(machine, demo, step);
    // Wraps after 256 frames: 255 + 1 = 256, and 256 & 255 = 0, which moves the show to its next
    // part.
    state.frame = static_cast<std::int16_t>((state.frame + 1) & 255);
    if (state.frame == 0) ++state.part;
    // Part 4 must not reach composeStep, whose pattern index would be 64, past the 64 characters
    // of PatternString; farewell does not return.
    if (state.part == 4) farewell(machine);
}

void demoMain(Machine& machine) { runDemo(machine, nullptr); }

void observedDemoMain(Machine& machine, FrameObserver& observer) { runDemo(machine, &observer); }
