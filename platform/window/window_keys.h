// What the PC's keyboard would have given for a key that goes down in the window.
//
// Private to the window backend (it names SDL's key codes); pure, so it is tested without a window. SDL's
// scancodes become the key places of platform/pc/key_places.h, whose translation every keyboard shares.
#pragma once

#include <SDL_keyboard.h>

#include <string>
#include <string_view>

namespace WindowKeys {

// The key as readKey gives it (Pc::readsAs says how).
//   `text` is the UTF-8 the window system typed with this key press (the layout's own character, Shift
//   and AltGr applied), or empty when it typed nothing.
std::string pcKey(const SDL_Keysym& key, std::string_view text);

}  // namespace WindowKeys
