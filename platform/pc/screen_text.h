// The text of a screen, as a display leaves it behind: on a terminal after the show, or in a file.
#pragma once

#include <string>
#include <vector>

#include "platform/pc/screen_snapshot.h"

namespace Pc {

// The screen's rows down to the last one that is not blank, each without its trailing blanks (spaces and
// NULs, which the PC draws alike), as code page 437 bytes.
std::vector<std::string> screenLines(const ScreenSnapshot& screen);

// The same rows as UTF-8, each ended by "\n".
std::string screenTextUtf8(const ScreenSnapshot& screen);

}  // namespace Pc
