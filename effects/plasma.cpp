// The plasma: two travelling sine waves summed into a colour ramp, one screen row left for the scroller.
#include "effects/plasma.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "platform/services.h"

namespace {

// Fills the plasma's sine table, colour ramp and scroll text once, then draws each frame from them
// without changing them. The three builders are independent of each other, but all must run before
// the first frame: with the text still empty, taking a slice from any frame above 0 throws.
constexpr double Pi = 3.1415926;  // the demo's own value, not M_PI: the table is built with this one
constexpr std::string_view Line1 = "uuh.            KUX:lta taas demo nimeltaan.......              ";
constexpr std::string_view Line2 = "vorkkulani  kkompoon !        Aika janna BLASMAEFECGTI ja POMPPU";
constexpr std::string_view Line3 = "SKROLLERI eiksnii.     No mennaanpa seuraavaan parttiin..       ";
static_assert(Line1.size() == 64 && Line2.size() == 64 && Line3.size() == 64);
static_assert(80 + 3 * 64 == ScrollTextLength);

constexpr int ScrollWidth = 78;

}  // namespace

void buildSineTable(PlasmaTables& plasma) {
    for (int i = 0; i < 256; ++i) {
        // Three whole cycles here and five in b fit the 256 entries, so an index wrapped with &
        // 255 meets no jump.
        const double a = (i * 3.0 / 128.0) * Pi;
        const double b = (i * 5.0 / 128.0) * Pi;
        const double s = std::sin(a) * 31 + std::sin(b) * 31;
        plasma.SineTable[i] = static_cast<std::int16_t>(std::nearbyint(s));  // ties to even
    }
}

void loadPlasmaRamp(PlasmaTables& plasma, DataItems& data) {
    for (int k = 0; k < 32; ++k) {
        const std::int16_t value = data.readInteger();
        for (int j = 0; j < 4; ++j) plasma.PlasmaRamp[4 * k + j] = value;
    }
}

void buildScrollText(PlasmaTables& plasma) {
    // The window is 78 wide, so frames 0 to 2 show only blanks and the first letter enters at the
    // right in frame 3.
    plasma.ScrollText.assign(80, ' ');
    plasma.ScrollText.append(Line1);
    plasma.ScrollText.append(Line2);
    plasma.ScrollText.append(Line3);
}

void drawPlasmaFrame(Platform::Machine& machine, const PlasmaTables& plasma, int frame, std::int16_t& textRow) {
    const SineValues& SineTable = plasma.SineTable;
    const int f = frame;
    // With table values in -58..58 the row stays in 20..49; 0 gives the bottom row.
    textRow = static_cast<std::int16_t>(49 - std::abs(SineTable[f]) / 2);
    for (int y = 0; y < 50; ++y) {
        if (y == textRow) continue;
        // The mask also wraps negative indices: y 0 in frame 1 gives -1, which reads entry 255.
        const int rowWave = SineTable[(y - f) & 255] + y + f;
        for (int x = 0; x < 80; ++x) {
            const int k = (SineTable[(f / 3 + x) & 255] + rowWave) & 127;
            const int n = y * 80 + x;
            writeScreenByte(machine, 2 * n, Platform::TextScreen::ShadeChar);
            writeScreenByte(machine, 2 * n + 1, plasma.PlasmaRamp[k] & 0xFF);
        }
    }
    setPrintColour(machine, 15, 1);
    moveCursor(machine, textRow + 1, 2);
    // From frame 195 fewer than 78 characters remain and substr shortens the slice, down to 17 in
    // frame 255.
    printText(machine, std::string_view(plasma.ScrollText).substr(f, ScrollWidth));
}
