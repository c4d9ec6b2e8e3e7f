// The second part of the show: a twisting tunnel, a 16 x 16 texture mapped through per-cell angle and depth.
#pragma once

#include <array>
#include <cstdint>

#include "effects/data_items.h"
#include "effects/plasma.h"

namespace Platform {
class Machine;
}

// The tunnel's tables, zero until start-up builds and loads them.
struct TunnelTables {
    // Per screen cell (row * 80 + column), 0..255: three times the polar angle plus a twist with depth.
    std::array<std::int16_t, 4000> TunnelAngle{};
    // Per screen cell, 0..255: the inverse distance from the centre, wrapped to 8 bits.
    std::array<std::int16_t, 4000> TunnelDepth{};
    // 256 attribute bytes, row (by depth) * 16 + column (by angle): the letters KUX on black.
    std::array<std::int16_t, 256> TunnelTexture{};
};

void buildTunnelTables(TunnelTables& tunnel);
// The next 256 integer items of `data` into TunnelTexture, in order.
void loadTunnelTexture(TunnelTables& tunnel, DataItems& data);
// Writes the attributes of frame `frame` (0..255) of the tunnel into every cell, its sway from the plasma's
// SineTable; characters stay.
void drawTunnelFrame(Platform::Machine& machine, const TunnelTables& tunnel, const SineValues& SineTable, int frame);
