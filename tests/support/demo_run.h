// Runs the whole demo on the headless display and the virtual clock and keeps what each frame left behind.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <functional>
#include <memory>

#include "driver/demo.h"
#include "platform/headless/headless_display.h"
#include "platform/machine.h"

struct FrameRecord {
    std::uint64_t tick;  // when its play event was raised
    int part;
    int frame;
    std::string step;
    Pc::CellMemory cells;                    // after its drawing
    std::int16_t fireSeed;                   // after the frame
    std::array<std::int16_t, 160> fireRows;  // FireBuffer cells 3840..3999 after the frame
};

struct NoteRecord {
    std::uint64_t tick;
    Platform::MusicQueue::Entry entry;
};

struct DemoRun {
    int status = -1;
    std::vector<FrameRecord> frames;
    std::vector<NoteRecord> notes;
    std::vector<std::uint64_t> raises;
    Pc::ScreenSnapshot finalScreen;  // as the program left it
    Pc::ScreenSnapshot shown;        // as it was last handed to the display before the end
    bool stalled = false;
    bool farewell = false;

    // Character and attribute of cell (row, column), 0-based, of frame k's cells.
    std::uint8_t character(std::size_t k, int row, int column) const {
        return frames.at(k).cells[2 * (row * 80 + column)];
    }
    std::uint8_t attribute(std::size_t k, int row, int column) const {
        return frames.at(k).cells[2 * (row * 80 + column) + 1];
    }
};

// Runs demoMain with `script`. `readHook`, if given, runs on the machine after every readKey that gave a key.
DemoRun runDemo(const Platform::HeadlessScript& script = {},
                const std::function<void(Platform::Machine&)>& readHook = nullptr);

// The demo's value as start-up leaves it, without a machine: every table built and loaded in start-up's
// order, the data used up, the counters zero.
std::unique_ptr<Demo> startedDemo();

// The frame index (0..1023) of (part, frame).
inline std::size_t frameIndex(int part, int frame) { return static_cast<std::size_t>(part * 256 + frame); }

// The first tick of frame k's play event in an undisturbed run.
inline std::uint64_t eventTick(std::size_t k) { return 720 + 30 * k; }
