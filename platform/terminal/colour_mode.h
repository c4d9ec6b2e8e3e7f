// Which colours the terminal can show, and how the 16 PC text colours are asked for in each case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Terminal {

enum class ColourMode : std::uint8_t {
    TrueColour,  // 24-bit SGR: the PC colours exactly
    Palette256,  // xterm's 256 colours: the nearest indices
    Ansi16,      // the 16 ANSI colours: the user's theme decides the shades
};

const char* colourModeName(ColourMode mode);

// The 256-colour index nearest to each PC colour (Pc::Palette; every channel within 10 of 255).
inline constexpr std::array<std::uint8_t, 16> PcColour256 = {
    16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231,
};

// The ANSI colour number 0..7 for a PC colour's low three bits: ANSI puts red in bit 0 and blue in bit 2,
// the PC the other way round. Intensity (bit 3) selects the bright set (SGR 90-97).
constexpr int ansiColour(int pcColour) { return ((pcColour & 1) << 2) | (pcColour & 2) | ((pcColour & 4) >> 2); }

// The multiplexer that the program's terminal is, as the terminal itself answers: the environment names
// every one in the chain (TMUX and STY are inherited by whatever runs inside) but not their order.
enum class Multiplexer : std::uint8_t {
    Unknown,  // no answer: only the environment can tell
    None,     // the terminal answered, and is neither
    Tmux,
    Screen,
};

// The multiplexer that a secondary device attributes reply (CSI > Pp ; ... c) names by its first parameter:
// 'S' (83) for GNU screen, 'T' (84) for tmux; any other terminal is none.
Multiplexer multiplexerNamed(int secondaryAttributes);

// A colour as a terminal answers OSC 4, rgb:R/G/B with 1 to 4 hex digits a channel, as 8-bit channels
// (0xRRGGBB); nothing when it is not one.
std::optional<std::uint32_t> rgbOfColourSpec(std::string_view spec);

// What the choice is made from, gathered apart from the choice so that the choice can be tested.
struct ColourEnvironment {
    std::string colorTerm;                         // $COLORTERM
    bool inTmux = false;                           // $TMUX set
    bool inScreen = false;                         // $STY set
    std::string term;                              // $TERM
    bool terminfoDirectColour = false;             // the terminfo entry for $TERM has RGB or Tc
    Multiplexer innermost = Multiplexer::Unknown;  // what the terminal answered
    // What the terminal answered when asked (XTGETTCAP RGB or Tc; the colour query OSC 4 ; 255 ; ?).
    bool answeredDirectColour = false;
    bool answered256 = false;
};

// In this order: the innermost multiplexer, as the terminal answered, else as the environment names it,
// tmux first: tmux (it converts 24-bit colour for whatever terminal is outside): 24-bit; GNU screen (it drops
// 24-bit colour, whatever COLORTERM it inherited says): 256. Then COLORTERM truecolor or 24bit, or a
// terminfo entry with RGB/Tc: 24-bit. A TERM naming 256color: 256. Then the terminal's own answers, which
// only the environment's silence lets speak (Debian's xterm sets TERM=xterm, whose entry has 8 colours, and
// no COLORTERM): RGB or Tc known to XTGETTCAP: 24-bit; colour 255 answered: 256. Anything else: 16.
ColourMode chooseColourMode(const ColourEnvironment& environment);

// Does the terminfo entry `term` have the RGB or the Tc flag? False when there is no such entry.
bool terminfoHasDirectColour(const std::string& term);

// The environment of this process, terminfo looked up; `innermost` is left Unknown for the caller, who
// can ask the terminal.
ColourEnvironment readColourEnvironment();

}  // namespace Terminal
