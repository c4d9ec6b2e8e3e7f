// Runs a small program (a plain function) on the headless backend and keeps how it ended.
#pragma once

#include <string>

#include "platform/headless/headless_backend.h"
#include "platform/program.h"

struct ProgramResult {
    int status;
    TextScreen::CellMemory cells;
    TextScreen::ScreenView screen;  // cells points at `cells`
    bool stalled;

    std::string row(int r) const {  // 0-based, trailing blanks trimmed
        std::string text;
        for (int column = 0; column < 80; ++column) text += char(cells[2 * (r * 80 + column)]);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    std::uint8_t attribute(int r, int column) const { return cells[2 * (r * 80 + column) + 1]; }
};

inline ProgramResult runOnHeadless(void (*entry)(), Platform::HeadlessScript script = {}) {
    Platform::HeadlessBackend backend(std::move(script));
    ProgramResult result;
    result.status = Platform::runProgram(backend, entry);
    result.cells = backend.finalCells();
    result.screen = backend.finalScreen();
    result.screen.cells = &result.cells;
    result.stalled = backend.stalled();
    return result;
}
