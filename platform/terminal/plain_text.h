// The screen's text as plain lines, for a terminal that is not taken for the show: the error path of a terminal
// too small for it, and the final screen left behind after the show.
#pragma once

#include <cstddef>
#include <string>

#include "platform/pc/screen_snapshot.h"

namespace Terminal {

// Writes the text as it grows, from where the last call stopped: rows above the cursor are finished with a line
// end, the cursor's row so far is written without one. A final call finishes every row down to the last one
// that is not blank.
class PlainTextWriter {
public:
    // UTF-8 to append to what was written before.
    std::string next(const Pc::ScreenSnapshot& screen, bool final);

private:
    int row_ = 0;             // the first row not yet finished
    std::size_t column_ = 0;  // how much of it is written
};

}  // namespace Terminal
