// What the terminfo entry of a terminal type says about it, as far as the show cares.
#pragma once

#include <string>

namespace Terminal {

struct TerminfoEntry {
    bool found = false;         // there is an entry for the type
    bool directColour = false;  // it has the RGB or the Tc flag
    bool movesCursor = false;   // it can put the cursor anywhere (cup)
    bool ansiCursor = false;    // ...with a control sequence (CSI), as the show's own moves are written
};

// The entry for `term`, looked up without printing anything or leaving curses state behind; nothing found
// for an empty name or one that has no entry here.
TerminfoEntry readTerminfo(const std::string& term);

// Can a terminal of type `term` be drawn on at all? Not without a type, not when its entry says it cannot
// address the cursor (dumb, as an editor's shell buffer or a log says it is), and not when it addresses it
// otherwise than with the ANSI control sequences the show writes (a VT52's ESC Y). A type without an entry
// here (a terminal newer than this machine's database, reached over ssh) is trusted to: the show's sequences
// are not looked up in terminfo anyway.
bool terminalMovesCursor(const std::string& term);

}  // namespace Terminal
