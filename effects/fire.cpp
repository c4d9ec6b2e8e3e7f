// The fire: heat flows up from the two cells diagonally below, loses 16 a step, and is fed from below.
#include "effects/fire.h"

#include "driver/data_stream.h"
#include "driver/demo_state.h"
#include "platform/text_screen.h"

std::array<std::int16_t, 4000> FireBuffer;
std::array<std::int16_t, 32> FireColours;

namespace {
constexpr int LastSpreadCell = 3918;  // cell 3919 is neither spread nor fed: it stays 0
constexpr int FirstFeedCell = 3920;
}  // namespace

void loadFireColours() {
    for (std::int16_t& entry : FireColours) entry = readInteger();
}

void drawFireFrame() {
    std::array<std::int16_t, 4000>& heat = FireBuffer;
    // In increasing order every read (i, i + 79, i + 81) still sees the previous frame's value.
    for (int i = 0; i <= LastSpreadCell; ++i) {
        int h = (3 * heat[i + 79] + 3 * heat[i + 81] + 2 * heat[i] - 128) / 8;
        if (h < 0) h = 0;
        heat[i] = static_cast<std::int16_t>(h);
        writeScreenByte(2 * i + 1, FireColours[h / 64] & 0xFF);
    }
    for (int i = FirstFeedCell; i < 4000; ++i) {
        heat[i] = DemoState::fireSeed;
        DemoState::fireSeed = static_cast<std::int16_t>((3 * DemoState::fireSeed + 2 * i) & 2047);
    }
}
