// The terminal display: the show in the terminal on standard output, and keys from it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/display.h"
#include "platform/terminal/colour_mode.h"

namespace Platform {

struct TerminalOpen {
    std::unique_ptr<Display> display;  // nullptr when standard output is not a terminal
    bool fits = false;                 // the terminal shows 80 x 50 (after at most one resize request)
    std::string whyNot;                // when !fits: what was needed and what the terminal has
    int rows = 0, columns = 0;         // its size after the resize request (0 x 0: it reports none)
};

struct TerminalSettings {
    // The colours to paint with; unset: chosen from the environment (Terminal::chooseColourMode).
    std::optional<Terminal::ColourMode> colours;
    // What the user can do about a terminal of `columns` x `rows` that is too small for the show: lines of at
    // most 80 columns, which the error screen shows below its prompt. Unset or "": nothing is said there.
    std::function<std::string(int columns, int rows)> misfitAdvice;
};

// Opens the terminal on standard output. Nothing visible changes on it yet except a resize request when it
// is too small; destroying an unused display gives everything back (size too).
TerminalOpen openTerminalDisplay(const TerminalSettings& settings = {});

}  // namespace Platform
