// What the PC's keyboard would have given for a key that goes down in the window.
//
// Private to the window backend (it names SDL's key codes); pure, so it is tested without a window.
#pragma once

#include <SDL_keyboard.h>

#include <string>
#include <string_view>

namespace WindowKeys {

// The key as readKey gives it: one code page 437 character, "\0" and a PC scan code for keys without one,
// or "" for keys that read nothing (Shift, Ctrl, Alt, the locks and the system keys alone).
//   `text` is the UTF-8 the window system typed with this key press (the layout's own character, Shift
//   and AltGr applied), or empty when it typed nothing.
// Ordinary keys read as their character; Enter, Tab, Backspace and Escape as 13, 9, 8 and 27; Ctrl with a
// letter as its control code (1-26); Alt with a letter or a digit as the PC does: zero and the key's scan
// code (Alt-A 0x1E, Alt-1 0x78). Arrows, Home, End, PgUp, PgDn, Ins, Del and F1-F12, also on the keypad
// with Num Lock off, read as zero and their scan code; Shift, Ctrl and Alt do not change those (the PC gives
// other codes there, which the demo never reads). A character the code page lacks reads nothing.
std::string pcKey(const SDL_Keysym& key, std::string_view text);

}  // namespace WindowKeys
