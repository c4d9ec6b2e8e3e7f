// Runs a small program (a plain function of the machine) on the headless display and the virtual clock, and
// keeps how it ended.
#pragma once

#include <string>

#include "platform/clocks/virtual_clock.h"
#include "platform/headless/headless_display.h"
#include "platform/machine.h"

struct ProgramResult {
    int status;
    Pc::ScreenSnapshot screen;  // as the program left it
    bool stalled;

    std::string row(int r) const {  // 0-based, trailing blanks trimmed
        std::string text;
        for (int column = 0; column < 80; ++column) text += char(screen.character(r, column));
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    std::uint8_t attribute(int r, int column) const { return screen.attribute(r, column); }
};

inline ProgramResult runOnHeadless(const Platform::ProgramEntry& entry, Platform::HeadlessScript script = {}) {
    Platform::HeadlessDisplay display(std::move(script));
    Platform::VirtualClock clock;
    ProgramResult result;
    result.status = Platform::runProgram(display, clock, entry);
    result.screen = display.finalScreen();
    result.stalled = display.stalled();
    return result;
}
