// The third and fourth parts of the show: one continuous fire rising from the bottom row over 512 frames.
#pragma once

#include <array>
#include <cstdint>

#include "effects/data_items.h"

namespace Platform {
class Machine;
}

// The fire's tables: zero at program start; the heat is never reset.
struct FireTables {
    // Heat per screen cell; rows 0..48 hold 0..2031, the bottom row the feed values 0..2047.
    std::array<std::int16_t, 4000> FireBuffer{};
    // 32 attribute bytes, indexed by heat div 64.
    std::array<std::int16_t, 32> FireColours{};
};

// The next 32 integer items of `data` into FireColours, in order.
void loadFireColours(FireTables& fire, DataItems& data);
// One step of the fire: spread and cool cells 0..3918 writing their attributes, then feed the bottom row from
// `fireSeed` (0..2047), which it advances.
void drawFireFrame(Platform::Machine& machine, FireTables& fire, std::int16_t& fireSeed);
