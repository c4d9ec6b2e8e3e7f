// Looking terminal types up in terminfo.
#include "platform/terminal/terminfo.h"

#include <unistd.h>

#include <string_view>

#include <curses.h>
#include <term.h>

namespace Terminal {

TerminfoEntry readTerminfo(const std::string& term) {
    TerminfoEntry entry;
    if (term.empty()) return entry;
    // setupterm with an error slot prints nothing and does not end the program; it loads the entry into a
    // fresh TERMINAL that is freed again.
    int error = 0;
    TERMINAL* previous = cur_term;
    if (setupterm(term.c_str(), STDOUT_FILENO, &error) != OK) {
        set_curterm(previous);
        return entry;
    }
    entry.found = true;
    entry.directColour = tigetflag(const_cast<char*>("RGB")) == 1 || tigetflag(const_cast<char*>("Tc")) == 1;
    const char* cup = tigetstr(const_cast<char*>("cup"));
    entry.movesCursor = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
    if (entry.movesCursor) {
        // Expanded, as the move to the top-left cell would be sent: CSI 1 ; 1 H on an ANSI terminal.
        const char* home = tiparm(cup, 0, 0);
        const std::string_view move = home ? home : "";
        entry.ansiCursor = move.starts_with("\x1b[") || move.starts_with("\x9b");
    }
    TERMINAL* loaded = set_curterm(previous);
    del_curterm(loaded);
    return entry;
}

bool terminalMovesCursor(const std::string& term) {
    if (term.empty()) return false;
    const TerminfoEntry entry = readTerminfo(term);
    return !entry.found || entry.ansiCursor;
}

}  // namespace Terminal
