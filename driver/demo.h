// The demo's spine: its one value of tables and counters, start-up, the main loop, the frame handler and the
// farewell.
#pragma once

#include <string_view>

#include "driver/data_stream.h"
#include "driver/demo_state.h"
#include "driver/music_sequencer.h"
#include "effects/fire.h"
#include "effects/plasma.h"
#include "effects/tunnel.h"

namespace Platform {
class Machine;
}

// Every table and counter of one run: zero (and every string empty) when the program starts, filled by
// start-up's builders and loaders, then read by the frame handler and the effects. A new run is a new value.
struct Demo {
    DemoState state;
    PlasmaTables plasma;
    TunnelTables tunnel;
    FireTables fire;
    MusicTables music;
    DataStream data;  // the read position through the built-in data
};

// What watches the frames (the capture tool, tests, the web page).
struct FrameObserver {
    virtual ~FrameObserver() = default;
    // After frame demo.state.frame of part demo.state.part is drawn and `step` queued, before the counters
    // step. Main thread, inside the frame handler.
    virtual void frameDrawn(const Platform::Machine& machine, const Demo& demo, std::string_view step) = 0;
};

// The program's entry under Platform::runProgram: start-up, then the main loop until the program ends.
void demoMain(Platform::Machine& machine);
// The same, telling `observer` of every frame.
void observedDemoMain(Platform::Machine& machine, FrameObserver& observer);
// Runs once per play event at a dispatch point of the main loop: queues the music step, draws the frame,
// steps the counters, and after the last frame goes on into the farewell. `observer` may be null.
void FrameHandler(Platform::Machine& machine, Demo& demo, FrameObserver* observer);
