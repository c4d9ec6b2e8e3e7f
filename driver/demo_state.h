// The demo's four counters, zero when the program starts.
#pragma once

#include <cstdint>

struct DemoState {
    // 0..255: the frame within the part. Only FrameHandler changes it.
    std::int16_t frame = 0;
    // 0..4: the part of the show; 4 is the farewell. Only FrameHandler changes it.
    std::int16_t part = 0;
    // The 0-based screen row of the plasma's scroll line; only the plasma writes it.
    std::int16_t textRow = 0;
    // 0..2047: the fire's feed; only the fire writes it, and its first use reads the start-up zero.
    std::int16_t fireSeed = 0;
};
