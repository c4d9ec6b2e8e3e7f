// The first part of the show: a plasma of light-shade cells with a line of text bouncing over it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// 256 entries in -58..58: the sum of two sines, shared with the tunnel.
extern std::array<std::int16_t, 256> SineTable;
// 128 attribute bytes: 32 ramp values from the data, each filling four consecutive entries.
extern std::array<std::int16_t, 128> PlasmaRamp;
// 80 spaces and three lines of 64 characters: the text that scrolls through the bouncing line.
extern std::string ScrollText;

inline constexpr std::size_t ScrollTextLength = 272;

void buildSineTable();
void loadPlasmaRamp();
void buildScrollText();
// Draws frame DemoState::frame of the plasma and sets DemoState::textRow.
void drawPlasmaFrame();
