// Taking and giving back the terminal: the sequences.
#include "platform/terminal/terminal_modes.h"

#include "platform/pc/screen_snapshot.h"

namespace Terminal {

std::string leaveSequence(bool kittyPushed, bool inUpdate, std::string_view pictureGone) {
    std::string s = inUpdate ? "\x1b[?2026l\x1b[0m" : "\x1b[0m";
    s += pictureGone;
    if (kittyPushed) s += KittyPop;
    s += "\x1b[H\x1b[2J\x1b[?7h\x1b[?25h\x1b[?1049l";
    return s;
}

std::string restoreSequence(bool showing, bool kittyPushed, bool inUpdate, bool resized, TerminalSize original,
                            std::string_view pictureGone) {
    std::string s;
    if (showing) s = "\x18" + leaveSequence(kittyPushed, inUpdate, pictureGone);
    if (resized) s += sizeRequest(original);
    return s;
}

std::string sizeRequest(TerminalSize size) {
    return "\x1b[8;" + std::to_string(size.rows) + ";" + std::to_string(size.columns) + "t";
}

bool fits(TerminalSize size, int rows) {
    return (size.rows == 0 && size.columns == 0) || (size.rows >= rows && size.columns >= Pc::Columns);
}

std::string describeMisfit(TerminalSize size) {
    return "the terminal has " + std::to_string(size.columns) + " x " + std::to_string(size.rows);
}

std::string describeNoCursor(const std::string& term, bool notAnsi) {
    if (term.empty()) return "TERM is not set";
    const std::string what = notAnsi ? "no ANSI cursor moves" : "has no cursor moves";
    const std::string named = "TERM=" + term + (notAnsi ? ": " : " ") + what;
    return named.size() <= 31 ? named : notAnsi ? "TERM has no ANSI cursor moves" : "its TERM has no cursor moves";
}

}  // namespace Terminal
