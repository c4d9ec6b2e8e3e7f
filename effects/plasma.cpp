// The plasma: two travelling sine waves summed into a colour ramp, one screen row left for the scroller.
#include "effects/plasma.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "driver/data_stream.h"
#include "driver/demo_state.h"
#include "platform/text_screen.h"

std::array<std::int16_t, 256> SineTable;
std::array<std::int16_t, 128> PlasmaRamp;
std::string ScrollText;

namespace {

constexpr double Pi = 3.1415926;  // the demo's own value, not M_PI: the table is built with this one
constexpr std::string_view Line1 = "uuh.            KUX:lta taas demo nimeltaan.......              ";
constexpr std::string_view Line2 = "vorkkulani  kkompoon !        Aika janna BLASMAEFECGTI ja POMPPU";
constexpr std::string_view Line3 = "SKROLLERI eiksnii.     No mennaanpa seuraavaan parttiin..       ";
static_assert(Line1.size() == 64 && Line2.size() == 64 && Line3.size() == 64);
static_assert(80 + 3 * 64 == ScrollTextLength);

constexpr int ScrollWidth = 78;

}  // namespace

void buildSineTable() {
    for (int i = 0; i < 256; ++i) {
        const double a = (i * 3.0 / 128.0) * Pi;
        const double b = (i * 5.0 / 128.0) * Pi;
        const double s = std::sin(a) * 31 + std::sin(b) * 31;
        SineTable[i] = static_cast<std::int16_t>(std::nearbyint(s));  // ties to even
    }
}

void loadPlasmaRamp() {
    for (int k = 0; k < 32; ++k) {
        const std::int16_t value = readInteger();
        for (int j = 0; j < 4; ++j) PlasmaRamp[4 * k + j] = value;
    }
}

void buildScrollText() {
    ScrollText.assign(80, ' ');
    ScrollText.append(Line1);
    ScrollText.append(Line2);
    ScrollText.append(Line3);
}

void drawPlasmaFrame() {
    const int f = DemoState::frame;
    DemoState::textRow = static_cast<std::int16_t>(49 - std::abs(SineTable[f]) / 2);
    for (int y = 0; y < 50; ++y) {
        if (y == DemoState::textRow) continue;
        const int rowWave = SineTable[(y - f) & 255] + y + f;
        for (int x = 0; x < 80; ++x) {
            const int k = (SineTable[(f / 3 + x) & 255] + rowWave) & 127;
            const int n = y * 80 + x;
            writeScreenByte(2 * n, TextScreen::ShadeChar);
            writeScreenByte(2 * n + 1, PlasmaRamp[k] & 0xFF);
        }
    }
    setPrintColour(15, 1);
    moveCursor(DemoState::textRow + 1, 2);
    printText(std::string_view(ScrollText).substr(f, ScrollWidth));
}
