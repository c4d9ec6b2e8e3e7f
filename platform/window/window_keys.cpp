// The translation from SDL's key events to the PC keyboard's characters and scan codes.
#include "platform/window/window_keys.h"

#include <array>
#include <optional>

#include "platform/pc/code_page_437.h"
#include "platform/pc/scan_codes.h"
#include "platform/pc/utf8.h"

namespace WindowKeys {
namespace {

namespace ScanCode = Pc::ScanCode;

std::string extended(int scanCode) { return ScanCode::extendedKey(std::uint8_t(scanCode)); }

// Keys without a character: SDL's scancode (the key's place, not its label) to the PC's scan code.
std::optional<int> extendedScanCode(SDL_Scancode s, bool numLock) {
    switch (s) {
    case SDL_SCANCODE_UP: return ScanCode::Up;
    case SDL_SCANCODE_DOWN: return ScanCode::Down;
    case SDL_SCANCODE_LEFT: return ScanCode::Left;
    case SDL_SCANCODE_RIGHT: return ScanCode::Right;
    case SDL_SCANCODE_HOME: return ScanCode::Home;
    case SDL_SCANCODE_END: return ScanCode::End;
    case SDL_SCANCODE_PAGEUP: return ScanCode::PageUp;
    case SDL_SCANCODE_PAGEDOWN: return ScanCode::PageDown;
    case SDL_SCANCODE_INSERT: return ScanCode::Insert;
    case SDL_SCANCODE_DELETE: return ScanCode::Delete;
    case SDL_SCANCODE_F11: return ScanCode::F11;
    case SDL_SCANCODE_F12: return ScanCode::F12;
    default: break;
    }
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return ScanCode::functionKey(1 + (s - SDL_SCANCODE_F1));
    if (!numLock) {
        // The keypad's second labels, which it has with Num Lock off.
        switch (s) {
        case SDL_SCANCODE_KP_8: return ScanCode::Up;
        case SDL_SCANCODE_KP_2: return ScanCode::Down;
        case SDL_SCANCODE_KP_4: return ScanCode::Left;
        case SDL_SCANCODE_KP_6: return ScanCode::Right;
        case SDL_SCANCODE_KP_7: return ScanCode::Home;
        case SDL_SCANCODE_KP_1: return ScanCode::End;
        case SDL_SCANCODE_KP_9: return ScanCode::PageUp;
        case SDL_SCANCODE_KP_3: return ScanCode::PageDown;
        case SDL_SCANCODE_KP_0: return ScanCode::Insert;
        case SDL_SCANCODE_KP_PERIOD: return ScanCode::Delete;
        default: break;
        }
    }
    return std::nullopt;
}

bool modifierAlone(SDL_Scancode s) {
    switch (s) {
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
    case SDL_SCANCODE_APPLICATION: return true;
    default: return false;
    }
}

}  // namespace

std::string pcKey(const SDL_Keysym& key, std::string_view text) {
    const SDL_Scancode s = key.scancode;
    const bool ctrl = key.mod & KMOD_CTRL, leftAlt = key.mod & KMOD_LALT;
    if (modifierAlone(s)) return "";
    if (const auto code = extendedScanCode(s, key.mod & KMOD_NUM)) return extended(*code);

    switch (s) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return "\r";
    case SDL_SCANCODE_TAB: return "\t";
    case SDL_SCANCODE_BACKSPACE: return "\b";
    case SDL_SCANCODE_ESCAPE: return "\x1b";
    default: break;
    }
    // Right Alt is AltGr on many layouts, where it types characters: only the left one makes Alt codes.
    if (leftAlt && !ctrl) {
        if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z)
            return extended(ScanCode::Letters[std::size_t(s - SDL_SCANCODE_A)]);
        if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return extended(ScanCode::AltDigit1 + (s - SDL_SCANCODE_1));
    }
    if (ctrl && s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return std::string(1, char(1 + (s - SDL_SCANCODE_A)));

    std::size_t at = 0;
    if (const auto c = Utf8::decode(text, at)) {
        const int cp = Pc::cp437FromUnicode(*c);
        return cp < 0 ? "" : std::string(1, char(cp));
    }
    // No text typed (an input method holding it back, say): the key's own label, as an unshifted US key
    // would give it, with Shift or Caps Lock for the case of letters.
    const SDL_Keycode k = key.sym;
    if (k >= 'a' && k <= 'z') {
        const bool upper = bool(key.mod & KMOD_SHIFT) != bool(key.mod & KMOD_CAPS);
        return std::string(1, char(upper ? k - 'a' + 'A' : k));
    }
    if (k >= ' ' && k < 0x7F) return std::string(1, char(k));
    return "";
}

}  // namespace WindowKeys
