// The second part of the show: a twisting tunnel, a 16 x 16 texture mapped through per-cell angle and depth.
#pragma once

#include <array>
#include <cstdint>

// Per screen cell (row * 80 + column), 0..255: three times the polar angle plus a twist with depth.
extern std::array<std::int16_t, 4000> TunnelAngle;
// Per screen cell, 0..255: the inverse distance from the centre, wrapped to 8 bits.
extern std::array<std::int16_t, 4000> TunnelDepth;
// 256 attribute bytes, row (by depth) * 16 + column (by angle): the letters KUX on black.
extern std::array<std::int16_t, 256> TunnelTexture;

void buildTunnelTables();
void loadTunnelTexture();
// Writes the attributes of frame DemoState::frame of the tunnel into every cell; characters stay.
void drawTunnelFrame();
