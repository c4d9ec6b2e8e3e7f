// The first part of the show: a plasma of light-shade cells with a line of text bouncing over it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "effects/data_items.h"

namespace Platform {
class Machine;
}

// 256 entries in -58..58: the sum of two sines, shared with the tunnel.
using SineValues = std::array<std::int16_t, 256>;

inline constexpr std::size_t ScrollTextLength = 272;

// The plasma's tables, zero (and the text empty) until start-up builds and loads them.
struct PlasmaTables {
    SineValues SineTable{};
    // 128 attribute bytes: 32 ramp values from the data, each filling four consecutive entries.
    std::array<std::int16_t, 128> PlasmaRamp{};
    // 80 spaces and three lines of 64 characters: the text that scrolls through the bouncing line.
    std::string ScrollText;
};

void buildSineTable(PlasmaTables& plasma);
// The next 32 integer items of `data`, each into four entries of PlasmaRamp.
void loadPlasmaRamp(PlasmaTables& plasma, DataItems& data);
void buildScrollText(PlasmaTables& plasma);
// Draws frame `frame` (0..255) of the plasma and sets `textRow`, the scroll line's 0-based row.
void drawPlasmaFrame(Platform::Machine& machine, const PlasmaTables& plasma, int frame, std::int16_t& textRow);
