// Start-up in its fixed order, the main loop with its three dispatch points, FrameHandler, the farewell.
#include "driver/demo.h"

#include <string>

#include "driver/data_stream.h"
#include "driver/demo_state.h"
#include "driver/music_sequencer.h"
#include "effects/fire.h"
#include "effects/plasma.h"
#include "effects/tunnel.h"
#include "platform/keyboard.h"
#include "platform/music_queue.h"
#include "platform/program.h"
#include "platform/text_screen.h"

namespace Demo {
namespace {
FrameObserver frameObserver = nullptr;
}

void setFrameObserver(FrameObserver observer) { frameObserver = observer; }

void resetDemo() {
    DemoState::frame = DemoState::part = DemoState::textRow = DemoState::fireSeed = 0;
    SineTable.fill(0);
    PlasmaRamp.fill(0);
    ScrollText.clear();
    TunnelAngle.fill(0);
    TunnelDepth.fill(0);
    TunnelTexture.fill(0);
    FireBuffer.fill(0);
    FireColours.fill(0);
    for (auto& voices : NoteStrings) voices.fill({});
    for (auto& voices : OctaveStrings) voices.fill({});
    DataStream::rewind();
}

}  // namespace Demo

namespace {

[[noreturn]] void farewell() {
    setScreenSize(80, 25);
    setPrintColour(7, 0);
    clearScreen();
    printLine("kux");
    endProgram();
}

}  // namespace

void FrameHandler() {
    const std::string step = composeStep(DemoState::part, DemoState::frame);
    playMusic(step);
    switch (DemoState::part) {
    case 0: drawPlasmaFrame(); break;
    case 1: drawTunnelFrame(); break;
    case 2:
    case 3: drawFireFrame(); break;
    default: break;
    }
    if (Demo::frameObserver) Demo::frameObserver(DemoState::part, DemoState::frame, step);
    DemoState::frame = static_cast<std::int16_t>((DemoState::frame + 1) & 255);
    if (DemoState::frame == 0) ++DemoState::part;
    if (DemoState::part == 4) farewell();
}

void demoMain() {
    Demo::resetDemo();

    selectTextMode();
    setScreenSize(80, 50);
    setFullPrintWindow();
    printText("k");
    buildSineTable();
    printText("e");
    loadPlasmaRamp();
    printText("b");
    buildTunnelTables();
    printText("a");
    loadMusicTables();
    printText("b");
    loadTunnelTexture();
    loadFireColours();
    printText("ia");
    buildScrollText();
    setPlayHandler(1, FrameHandler);
    enablePlayEvent();
    DemoState::frame = 0;
    DemoState::part = 0;
    playMusic(StartString);

    for (;;) {
        checkEvents();
        waitKeyOrEvent();
        checkEvents();
        if (!readKey().empty()) break;
    }
    checkEvents();
    endProgram();
}
