// The sequences that take a terminal for the show and give it back, and the size rule: pure, so that what a
// terminal is left with is tested apart from any terminal.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace Terminal {

struct TerminalSize {
    int rows = 0;
    int columns = 0;
    bool operator==(const TerminalSize&) const = default;
};

// A cell's size in the terminal's pixels; 0 x 0 when the terminal does not say.
struct CellPixels {
    int width = 0, height = 0;
    bool known() const { return width > 0 && height > 0; }
    bool operator==(const CellPixels&) const = default;
};

// Taking the terminal: alternate screen, no cursor, no automatic wrap (a glyph that some terminal draws wide
// then cannot scroll the screen).
inline constexpr std::string_view EnterShow = "\x1b[?1049h\x1b[?25l\x1b[?7l";
// The kitty keyboard probe; the write queue's question (DA1), which every terminal answers, follows it: a
// kitty flags reply before that answer means the protocol is there.
inline constexpr std::string_view KittyQuery = "\x1b[?u";
// Report key presses, releases, and every key (modifiers alone included) as an escape code; and undo that.
inline constexpr std::string_view KittyPush = "\x1b[>11u";
inline constexpr std::string_view KittyPop = "\x1b[<u";

// The PC's 16 colours set as the terminal's own (OSC 4), ANSI colour n to the PC colour of its name (ANSI
// puts red in bit 0, the PC blue): the short SGR 30-37, 90-97 and 40-47 then show them exactly.
std::string pcPaletteSequence();

// Leaving the show. A refresh's synchronized update cut short is ended first (`inUpdate`: one was begun
// and not ended; each begin has one end, no more); the keyboard protocol's stack belongs to the alternate
// screen, so it is popped before leaving that. The screen is cleared and the cursor put home before the
// alternate screen is left: a terminal that has none (GNU screen without altscreen) would otherwise keep the
// last frame, with the cursor wherever the frame left it, and what follows would start there; a terminal
// that has one throws that screen away anyway. `pictureGone` takes a picture away first (kitty keeps its
// images apart from the screen's text).
// The painter may have set a tab stop at every column (`tabStopColumns`, the terminal's width, when it may
// have): they are put back at every eighth, as terminals start, before the cursor is put home. `palette`
// gives the terminal's colours back (paletteRestoreSequence) while still on the alternate screen.
std::string leaveSequence(bool kittyPushed, bool inUpdate, std::string_view pictureGone = {}, int tabStopColumns = 0,
                          std::string_view palette = {});

// The terminal's 16 colours given back after pcPaletteSequence: each as it said it had them (`colours`,
// "rgb:..." as it answered OSC 4, empty where it did not), the others reset to its own (OSC 104).
std::string paletteRestoreSequence(const std::array<std::string, 16>& colours);

// How long giving the terminal back waits for a terminal that has stopped reading (a stalled ssh link, a
// terminal window that is not being drawn): long enough for one that catches up, short enough that a
// program that is gone for good ends.
inline constexpr int GiveBackWaitMs = 5000;

// What an ending signal writes: a CAN first ends any sequence that a refresh left half-written, then the show
// is left (when `showing`, as leaveSequence, the tab stops with it), the colours given back (`palette`, from
// paletteRestoreSequence, when the PC's were set) and the size asked for again (when `resized`, to
// `original`).
std::string restoreSequence(bool showing, bool kittyPushed, bool inUpdate, bool resized, TerminalSize original,
                            std::string_view pictureGone = {}, int tabStopColumns = 0, std::string_view palette = {});

// CSI 8 ; rows ; columns t: the resize request.
std::string sizeRequest(TerminalSize size);

// Does a terminal of `size` show 80 x `rows`? An unknown size (a serial line that reports none) is taken to
// fit: there is nothing better to go on.
bool fits(TerminalSize size, int rows);

// Short enough to keep "Illegal function call in setScreenSize (80, 50): ..." on one 80-column row; the
// call's own arguments say what was needed.
std::string describeMisfit(TerminalSize size);
// The same for a terminal that cannot move its cursor, by its type `term` (empty when TERM is not set);
// `notAnsi`: its entry moves the cursor, but not with the ANSI sequences the show writes (a VT52).
std::string describeNoCursor(const std::string& term, bool notAnsi = false);

}  // namespace Terminal
