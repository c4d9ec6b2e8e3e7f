// The terminal display: the show in the terminal on standard output, and keys from it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/display.h"
#include "platform/terminal/colour_mode.h"
#include "platform/terminal/picture_painter.h"

namespace Platform {

struct TerminalOpen {
    std::unique_ptr<Display> display;  // nullptr when standard output is not a terminal
    bool fits = false;                 // the terminal shows 80 x 50 (after at most one resize request)
    std::string whyNot;                // when !fits: what was needed and what the terminal has
    int rows = 0, columns = 0;         // its size after the resize request (0 x 0: it reports none)
    // The show goes into the terminal as pictures, in this protocol: the display takes any size then.
    std::optional<Terminal::PictureProtocol> pictures;
    // Pictures were wanted (a terminal too small for the text, or --pixels) and cannot be had: why, and what
    // would give them, for the line after the show. Empty otherwise.
    std::string whyNoPictures;
};

// Text or pictures in the terminal (README, "Running it").
enum class TerminalPictures : std::uint8_t {
    Chosen,  // pictures when the terminal is too small for 80 x 50 text and answers a graphics question
    Any,     // --pixels: pictures whenever the terminal answers one, even where the text would fit
    Kitty,   // --pixels=kitty: kitty's protocol, asked or not
    Sixel,   // --pixels=sixel: sixel, asked or not
    Off,     // --text: text only
};

struct TerminalSettings {
    // The colours to paint with; unset: chosen from the environment (Terminal::chooseColourMode).
    std::optional<Terminal::ColourMode> colours;
    // What the user can do about a terminal of `columns` x `rows` that is too small for the show: lines of at
    // most 80 columns, which the error screen shows below its prompt. Unset or "": nothing is said there.
    std::function<std::string(int columns, int rows)> misfitAdvice;
    TerminalPictures pictures = TerminalPictures::Chosen;
};

// Opens the terminal on standard output. Nothing visible changes on it yet except a resize request when it
// is too small; destroying an unused display gives everything back (size too). What the choice needs to
// know of the terminal is asked once, together, with a short timeout: which multiplexer is innermost and its
// colours (when the text fits and no colours are given), whether it draws pictures, its cell size and its
// largest picture (when pictures are wanted), and inside tmux the same of the terminal outside it.
TerminalOpen openTerminalDisplay(const TerminalSettings& settings = {});

}  // namespace Platform
