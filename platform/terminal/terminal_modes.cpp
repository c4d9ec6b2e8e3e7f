// Taking and giving back the terminal: the sequences.
#include "platform/terminal/terminal_modes.h"

#include "platform/pc/palette.h"
#include "platform/pc/screen_snapshot.h"
#include "platform/terminal/colour_mode.h"

namespace Terminal {

std::string pcPaletteSequence() {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string s = "\x1b]4";
    for (int pc = 0; pc < 16; ++pc) {
        const std::uint32_t rgb = Pc::Palette[std::size_t(pc)].packed();
        // Bit 3, the bright half, is the same in both orders, so only the low three bits are
        // reordered: PC blue 1 sets entry 4, PC 9 sets entry 12.
        s += ';' + std::to_string((pc & 8) + ansiColour(pc)) + ";rgb:";
        // Red comes first, two hex digits a byte: 0xAA5500 becomes "aa/55/00", with no slash after
        // the last byte because its shift is 0.
        for (int shift : {16, 8, 0}) {
            s += Hex[(rgb >> (shift + 4)) & 15];
            s += Hex[(rgb >> shift) & 15];
            if (shift) s += '/';
        }
    }
    return s + "\x1b\\";
}

std::string paletteRestoreSequence(const std::array<std::string, 16>& colours) {
    std::string set, reset;
    int resets = 0;
    for (int n = 0; n < 16; ++n) {
        const std::string& colour = colours[std::size_t(n)];
        if (colour.empty()) {
            reset += ';' + std::to_string(n);
            ++resets;
        } else {
            set += ';' + std::to_string(n) + ';' + colour;
        }
    }
    std::string s;
    // With no colour known this is skipped, so an OSC 4 without pairs is never sent.
    if (!set.empty()) s += "\x1b]4" + set + "\x1b\\";
    if (resets == 16) s += "\x1b]104\x1b\\";  // all of them
    else if (resets > 0) s += "\x1b]104" + reset + "\x1b\\";
    return s;
}

std::string leaveSequence(bool kittyPushed, bool inUpdate, std::string_view pictureGone, int tabStopColumns,
                          std::string_view palette) {
    std::string s = inUpdate ? "\x1b[?2026l\x1b[0m" : "\x1b[0m";
    s += pictureGone;
    if (tabStopColumns > 0) {
        // The moves below are relative, so the carriage return must come first. At 80 columns the
        // loop sets stops at 8, 16 and so on to 72, counted from 0.
        s += "\r\x1b[3g";
        for (int c = 8; c < tabStopColumns; c += 8) s += "\x1b[8C\x1bH";
    }
    s += palette;
    if (kittyPushed) s += KittyPop;
    s += "\x1b[H\x1b[2J\x1b[?7h\x1b[?25h\x1b[?1049l";
    return s;
}

std::string restoreSequence(bool showing, bool kittyPushed, bool inUpdate, bool resized, TerminalSize original,
                            std::string_view pictureGone, int tabStopColumns, std::string_view palette) {
    std::string s;
    // Without a show there is no screen to leave, so only the colours go out; the size request
    // follows in either case, after the alternate screen is left.
    if (showing) s = "\x18" + leaveSequence(kittyPushed, inUpdate, pictureGone, tabStopColumns, palette);
    else s = palette;
    if (resized) s += sizeRequest(original);
    return s;
}

std::string sizeRequest(TerminalSize size) {
    return "\x1b[8;" + std::to_string(size.rows) + ";" + std::to_string(size.columns) + "t";
}

bool fits(TerminalSize size, int rows) {
    // Only 0 x 0 counts as unknown: 0 rows by 80 columns does not fit, while an exact match does.
    return (size.rows == 0 && size.columns == 0) || (size.rows >= rows && size.columns >= Pc::Columns);
}

std::string describeMisfit(TerminalSize size) {
    return "the terminal has " + std::to_string(size.columns) + " x " + std::to_string(size.rows);
}

std::string describeNoCursor(const std::string& term, bool notAnsi) {
    if (term.empty()) return "TERM is not set";
    const std::string what = notAnsi ? "no ANSI cursor moves" : "has no cursor moves";
    const std::string named = "TERM=" + term + (notAnsi ? ": " : " ") + what;
    // The limit leaves room for a type of four characters when `notAnsi` ("TERM=vt52: no ANSI
    // cursor moves" is exactly 31) and six otherwise; longer ones are left out of the text.
    return named.size() <= 31 ? named : notAnsi ? "TERM has no ANSI cursor moves" : "its TERM has no cursor moves";
}

}  // namespace Terminal
