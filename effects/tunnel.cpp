// The tunnel: angle and depth per cell computed once, then one texture look-up per cell and frame.
#include "effects/tunnel.h"

#include <cmath>

#include "platform/services.h"

namespace {
constexpr double RoughPi = 3.14;  // the demo's own constant; the tables have no cell near a rounding edge
}

void buildTunnelTables(TunnelTables& tunnel) {
    int n = 0;
    for (int y = -25; y <= 24; ++y) {
        for (int x = -40; x <= 39; ++x, ++n) {
            double angle;
            if (y <= 0) angle = std::atan(double(x) / double(1 - y)) * 128 / RoughPi;
            else angle = 128 - std::atan(double(x) / double(y)) * 128 / RoughPi;
            const int ang = static_cast<int>(std::nearbyint(angle));
            const int r = static_cast<int>(std::nearbyint(std::sqrt(double(x * x + y * y)) + 8));
            const int dist = 10000 / r;
            tunnel.TunnelDepth[n] = static_cast<std::int16_t>(dist & 255);
            tunnel.TunnelAngle[n] = static_cast<std::int16_t>((3 * ang + dist / 4) & 255);
        }
    }
}

void loadTunnelTexture(TunnelTables& tunnel, DataItems& data) {
    for (std::int16_t& entry : tunnel.TunnelTexture) entry = data.readInteger();
}

void drawTunnelFrame(Platform::Machine& machine, const TunnelTables& tunnel, const SineValues& SineTable, int frame) {
    const int f = frame;
    const int turn = SineTable[f];
    for (int i = 0; i < 4000; ++i) {
        const int v = (tunnel.TunnelDepth[i] + f) & 0xF0;
        const int u = ((tunnel.TunnelAngle[i] + turn) / 16) & 15;  // truncating: -15..-1 give column 0
        writeScreenByte(machine, 2 * i + 1, tunnel.TunnelTexture[v | u] & 0xFF);
    }
}
