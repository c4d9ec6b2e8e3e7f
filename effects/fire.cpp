// The fire: heat flows up from the two cells diagonally below, loses 16 a step, and is fed from below.
#include "effects/fire.h"

#include "platform/services.h"

namespace {
constexpr int LastSpreadCell = 3918;  // cell 3919 is neither spread nor fed: it stays 0
constexpr int FirstFeedCell = 3920;
}  // namespace

void loadFireColours(FireTables& fire, DataItems& data) {
    for (std::int16_t& entry : fire.FireColours) entry = data.readInteger();
}

void drawFireFrame(Platform::Machine& machine, FireTables& fire, std::int16_t& fireSeed) {
    std::array<std::int16_t, 4000>& heat = fire.FireBuffer;
    // In increasing order every read (i, i + 79, i + 81) still sees the previous frame's value.
    for (int i = 0; i <= LastSpreadCell; ++i) {
        int h = (3 * heat[i + 79] + 3 * heat[i + 81] + 2 * heat[i] - 128) / 8;
        if (h < 0) h = 0;
        heat[i] = static_cast<std::int16_t>(h);
        writeScreenByte(machine, 2 * i + 1, fire.FireColours[h / 64] & 0xFF);
    }
    for (int i = FirstFeedCell; i < 4000; ++i) {
        heat[i] = fireSeed;
        fireSeed = static_cast<std::int16_t>((3 * fireSeed + 2 * i) & 2047);
    }
}
