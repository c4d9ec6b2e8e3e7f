// Choosing the colour mode from the environment and terminfo.
#include "platform/terminal/colour_mode.h"

#include <cstdlib>

#include "platform/terminal/terminfo.h"

namespace Terminal {

const char* colourModeName(ColourMode mode) {
    switch (mode) {
    case ColourMode::TrueColour: return "24-bit";
    case ColourMode::Palette256: return "256-colour";
    case ColourMode::Ansi16: return "16-colour";
    }
    return "?";
}

Multiplexer multiplexerNamed(int secondaryAttributes) {
    switch (secondaryAttributes) {
    case 'S': return Multiplexer::Screen;
    case 'T': return Multiplexer::Tmux;
    default: return Multiplexer::None;
    }
}

std::optional<std::uint32_t> rgbOfColourSpec(std::string_view spec) {
    if (spec.substr(0, 4) != "rgb:") return std::nullopt;
    spec.remove_prefix(4);
    std::uint32_t rgb = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const std::size_t end = channel < 2 ? spec.find('/') : spec.size();
        if (end == std::string_view::npos || end == 0 || end > 4) return std::nullopt;
        unsigned value = 0;
        for (const char c : spec.substr(0, end)) {
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + unsigned(digit);
        }
        // 1 to 4 digits scale to the channel's whole range: f is ff, fff is ff, 8 is 88.
        const unsigned top = (1u << (4 * end)) - 1;
        rgb = rgb << 8 | (value * 255 + top / 2) / top;
        spec.remove_prefix(channel < 2 ? end + 1 : end);
    }
    return rgb;
}

ColourMode chooseColourMode(const ColourEnvironment& e) {
    // tmux converts 24-bit colour itself for whatever is outside it. GNU screen drops it (and reads its
    // numbers as other attributes), and COLORTERM inside screen is usually the outer terminal's, inherited:
    // screen comes before COLORTERM and terminfo. The terminal's own answer says which one is innermost;
    // without it, tmux is taken first.
    switch (e.innermost) {
    case Multiplexer::Tmux: return ColourMode::TrueColour;
    case Multiplexer::Screen: return ColourMode::Palette256;
    case Multiplexer::None: break;
    case Multiplexer::Unknown:
        if (e.inTmux) return ColourMode::TrueColour;
        if (e.inScreen) return ColourMode::Palette256;
        break;
    }
    if (e.colorTerm == "truecolor" || e.colorTerm == "24bit" || e.terminfoDirectColour) return ColourMode::TrueColour;
    if (e.term.find("256color") != std::string::npos) return ColourMode::Palette256;
    if (e.answeredDirectColour) return ColourMode::TrueColour;
    if (e.answered256) return ColourMode::Palette256;
    return ColourMode::Ansi16;
}

bool terminfoHasDirectColour(const std::string& term) { return readTerminfo(term).directColour; }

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
