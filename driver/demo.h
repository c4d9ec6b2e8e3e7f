// The demo's spine: start-up, the main loop, the frame handler and the farewell.
#pragma once

#include <string_view>

// The program entry under Platform::runProgram: start-up, then the main loop until the program ends.
void demoMain();
// Runs once per play event at a dispatch point of the main loop: queues the music step, draws the frame,
// steps the counters, and after the last frame goes on into the farewell.
void FrameHandler();

namespace Demo {
// Program start: every table and counter zero, the data's read position at its start. demoMain does it
// first, so that one process can run the demo more than once.
void resetDemo();
// For the capture tool and tests: called after each frame's drawing, before the counters step, with the
// frame's part, frame and the step string it queued. None by default.
using FrameObserver = void (*)(int part, int frame, std::string_view step);
void setFrameObserver(FrameObserver observer);
}  // namespace Demo
