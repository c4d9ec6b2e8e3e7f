// The keys by their place on the keyboard, named apart from any window system, and what the PC's keyboard
// reads for a key that goes down there.
//
// One translation for every display whose keys come with a place: the window (SDL's scancodes) and the web
// page (the DOM's key codes) each name the place in their own terms and hand the rest to readsAs().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Pc {

// The places whose reading does not come from the text they type. Ranges are consecutive: A..Z, Digit1..Digit0
// as on the top row, F1..F12, Keypad0..Keypad9.
enum class KeyPlace : std::uint8_t {
    Other,     // any other key: reads the character it typed
    Modifier,  // Shift, Ctrl, Alt, AltGr, the system keys, the menu key and the locks: alone they read nothing
    A,
    Z = A + 25,
    Digit1,
    Digit0 = Digit1 + 9,
    F1,
    F12 = F1 + 11,
    Keypad0,
    Keypad9 = Keypad0 + 9,
    KeypadPeriod,
    KeypadEnter,
    Enter,
    Tab,
    Backspace,
    Escape,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
};

constexpr KeyPlace letterPlace(int index) { return KeyPlace(int(KeyPlace::A) + index); }      // 0 = A
constexpr KeyPlace digitPlace(int index) { return KeyPlace(int(KeyPlace::Digit1) + index); }  // 0 = 1, 9 = 0
constexpr KeyPlace functionPlace(int n) { return KeyPlace(int(KeyPlace::F1) + n - 1); }       // 1 = F1
constexpr KeyPlace keypadDigitPlace(int digit) { return KeyPlace(int(KeyPlace::Keypad0) + digit); }

struct KeyPress {
    KeyPlace place = KeyPlace::Other;
    // The UTF-8 the system typed with this press (the layout's own character, Shift and AltGr applied), or
    // empty when it typed nothing.
    std::string_view text;
    // When no text was typed: the key's label as an unshifted key of the layout gives it (printable ASCII),
    // or 0.
    char32_t label = 0;
    bool shift = false, ctrl = false, leftAlt = false, capsLock = false, numLock = false;
};

// The key as readKey gives it: one code page 437 character, "\0" and a PC scan code for keys without one,
// or "" for keys that read nothing (modifiers, locks and system keys alone).
// Ordinary keys read as their character; Enter, Tab, Backspace and Escape as 13, 9, 8 and 27; Ctrl with a
// letter as its control code (1-26); left Alt with a letter or a digit as the PC does: zero and the key's scan
// code (Alt-A 0x1E, Alt-1 0x78); right Alt is AltGr on many layouts, where it types characters. Arrows, Home,
// End, PgUp, PgDn, Ins, Del and F1-F12, also on the keypad with Num Lock off, read as zero and their scan
// code; Shift, Ctrl and Alt do not change those (the PC gives other codes there, which the demo never reads).
// A character the code page lacks reads nothing.
std::string readsAs(const KeyPress& press);

}  // namespace Pc
