// Choosing the colour mode from the environment and terminfo.
#include "platform/terminal/colour_mode.h"

#include <cstdlib>

#include <unistd.h>

#include <curses.h>
#include <term.h>

namespace Terminal {

const char* colourModeName(ColourMode mode) {
    switch (mode) {
    case ColourMode::TrueColour: return "24-bit";
    case ColourMode::Palette256: return "256-colour";
    case ColourMode::Ansi16: return "16-colour";
    }
    return "?";
}

ColourMode chooseColourMode(const ColourEnvironment& e) {
    // tmux converts 24-bit colour itself, so it goes first. GNU screen drops it, and COLORTERM inside screen
    // is usually the outer terminal's, inherited: screen comes before COLORTERM and terminfo.
    if (e.inTmux) return ColourMode::TrueColour;
    if (e.inScreen) return ColourMode::Palette256;
    if (e.colorTerm == "truecolor" || e.colorTerm == "24bit" || e.terminfoDirectColour) return ColourMode::TrueColour;
    if (e.term.find("256color") != std::string::npos) return ColourMode::Palette256;
    return ColourMode::Ansi16;
}

bool terminfoHasDirectColour(const std::string& term) {
    if (term.empty()) return false;
    // setupterm with an error slot prints nothing; it loads the entry into a fresh TERMINAL that is freed
    // again, so the lookup leaves no curses state behind.
    int error = 0;
    TERMINAL* previous = cur_term;
    if (setupterm(term.c_str(), STDOUT_FILENO, &error) != OK) {
        set_curterm(previous);
        return false;
    }
    const bool direct = tigetflag(const_cast<char*>("RGB")) == 1 || tigetflag(const_cast<char*>("Tc")) == 1;
    TERMINAL* loaded = set_curterm(previous);
    del_curterm(loaded);
    return direct;
}

ColourEnvironment readColourEnvironment() {
    auto get = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    ColourEnvironment e;
    e.colorTerm = get("COLORTERM");
    e.inTmux = std::getenv("TMUX") != nullptr;
    e.inScreen = std::getenv("STY") != nullptr;
    e.term = get("TERM");
    e.terminfoDirectColour = terminfoHasDirectColour(e.term);
    return e;
}

}  // namespace Terminal
