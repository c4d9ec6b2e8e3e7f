// The third and fourth parts of the show: one continuous fire rising from the bottom row over 512 frames.
#pragma once

#include <array>
#include <cstdint>

// Heat per screen cell; rows 0..48 hold 0..2031, the bottom row the feed values 0..2047.
extern std::array<std::int16_t, 4000> FireBuffer;
// 32 attribute bytes, indexed by heat div 64.
extern std::array<std::int16_t, 32> FireColours;

void loadFireColours();
// One step of the fire: spread and cool cells 0..3918 writing their attributes, then feed the bottom row.
void drawFireFrame();
