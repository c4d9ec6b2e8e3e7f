// SDL's key events as key places: the PC keyboard's reading of them is the one in platform/pc.
#include "platform/window/window_keys.h"

#include "platform/pc/key_places.h"

namespace WindowKeys {
namespace {

using Pc::KeyPlace;

// SDL's scancode names the key's place, not its label.
KeyPlace place(SDL_Scancode s) {
    // SDL numbers A to Z in one run, so the difference is a 0-based index: C gives 2.
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return Pc::letterPlace(s - SDL_SCANCODE_A);
    // SDL places 0 after 9, so this range runs from 1 up to 0: the 1 key gives index 0, the 0 key
    // gives 9.
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return Pc::digitPlace(s - SDL_SCANCODE_1);
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return Pc::functionPlace(1 + (s - SDL_SCANCODE_F1));
    // Keypad 0 follows keypad 9 in SDL's order and would come out as 10 here, so the switch takes
    // it.
    if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return Pc::keypadDigitPlace(1 + (s - SDL_SCANCODE_KP_1));
    switch (s) {
    case SDL_SCANCODE_KP_0: return KeyPlace::Keypad0;
    case SDL_SCANCODE_KP_PERIOD: return KeyPlace::KeypadPeriod;
    case SDL_SCANCODE_KP_ENTER: return KeyPlace::KeypadEnter;
    case SDL_SCANCODE_RETURN: return KeyPlace::Enter;
    case SDL_SCANCODE_TAB: return KeyPlace::Tab;
    case SDL_SCANCODE_BACKSPACE: return KeyPlace::Backspace;
    case SDL_SCANCODE_ESCAPE: return KeyPlace::Escape;
    case SDL_SCANCODE_UP: return KeyPlace::Up;
    case SDL_SCANCODE_DOWN: return KeyPlace::Down;
    case SDL_SCANCODE_LEFT: return KeyPlace::Left;
    case SDL_SCANCODE_RIGHT: return KeyPlace::Right;
    case SDL_SCANCODE_HOME: return KeyPlace::Home;
    case SDL_SCANCODE_END: return KeyPlace::End;
    case SDL_SCANCODE_PAGEUP: return KeyPlace::PageUp;
    case SDL_SCANCODE_PAGEDOWN: return KeyPlace::PageDown;
    case SDL_SCANCODE_INSERT: return KeyPlace::Insert;
    case SDL_SCANCODE_DELETE: return KeyPlace::Delete;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK:
    case SDL_SCANCODE_APPLICATION: return KeyPlace::Modifier;
    // Punctuation, space, the keypad's operators and F13 upwards end here; pcKey() still passes on
    // their text and label.
    default: return KeyPlace::Other;
    }
}

}  // namespace

std::string pcKey(const SDL_Keysym& key, std::string_view text) {
    Pc::KeyPress press;
    press.place = place(key.scancode);
    press.text = text;
    // SDL gives a key with a printable character that character's code, and sets a high bit for
    // keys without one, such as the arrows. The bounds also drop Return (13) and Delete (0x7F);
    // for all of these the label keeps its default.
    if (key.sym >= ' ' && key.sym < 0x7F) press.label = char32_t(key.sym);
    press.shift = key.mod & KMOD_SHIFT;
    press.ctrl = key.mod & KMOD_CTRL;
    // Left Alt alone, unlike Shift and Ctrl, which match either side: the right one is AltGr on
    // many layouts, already applied in `text`.
    press.leftAlt = key.mod & KMOD_LALT;
    press.capsLock = key.mod & KMOD_CAPS;
    press.numLock = key.mod & KMOD_NUM;
    return Pc::readsAs(press);
}

}  // namespace WindowKeys
