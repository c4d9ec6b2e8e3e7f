// What the PC's keyboard would have given for a key that goes down in the web page.
//
// The DOM names a key's place in KeyboardEvent.code ("KeyA", "ArrowUp", "Numpad8") and what it typed in
// KeyboardEvent.key; both become a key press of platform/pc/key_places.h, whose translation the window
// shares. Pure and free of Emscripten, so it is built and tested natively too.
#pragma once

#include <string>
#include <string_view>

namespace WebKeys {

// The modifier state as the page sends it: KeyboardEvent.shiftKey, ctrlKey, altKey and
// getModifierState("AltGraph" / "CapsLock" / "NumLock").
enum Modifier : unsigned {
    Shift = 1,
    Ctrl = 2,
    Alt = 4,
    AltGraph = 8,
    CapsLock = 16,
    NumLock = 32,
};

// The key as readKey gives it (Pc::readsAs says how), from a keydown's `code`, `key` and modifier bits. The
// DOM does not say which Alt is held: Alt counts as the left one unless AltGraph is on too, which also
// clears Ctrl (some systems report AltGr as Ctrl and Alt together).
std::string pcKey(std::string_view code, std::string_view key, unsigned modifiers);

}  // namespace WebKeys
