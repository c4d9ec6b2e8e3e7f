// The terminal show's bytes for a cast: what the terminal display writes to an 80 x 50 terminal for the
// screens of a run, each at the tick it was shown: taking the terminal, each screen through the terminal's
// painter, and giving the terminal back with the final screen's text left on it. Questions the display asks
// a terminal (its kind, its keyboard) are left out: a recording has no one to answer them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/terminal/colour_mode.h"
#include "recording/cast_file.h"
#include "recording/take.h"

namespace TerminalCast {

// When the show took the terminal (the display's first setRows): at `tick`, after `screensBefore` screens
// had been shown as plain text.
struct Taken {
    std::uint64_t tick;
    std::size_t screensBefore;
};

// The events for `take`'s screens (the last one is the screen the program left, given back), painted in
// `mode`; `taken` is empty when the show never took the terminal (its screens are then plain text, as a
// terminal that is too small shows them).
std::vector<Recording::CastEvent> paint(const Recording::Take& take, std::optional<Taken> taken,
                                        Terminal::ColourMode mode);

}  // namespace TerminalCast
