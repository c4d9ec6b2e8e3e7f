// The translation from SDL's key events to the PC keyboard's characters and scan codes.
#include "platform/window/window_keys.h"

#include <array>
#include <optional>

#include "platform/terminal/code_page_437.h"
#include "platform/window/utf8.h"

namespace WindowKeys {
namespace {

std::string extended(int scanCode) { return std::string(1, '\0') + char(scanCode); }

// Keys without a character: SDL's scancode (the key's place, not its label) to the PC's scan code.
std::optional<int> extendedScanCode(SDL_Scancode s, bool numLock) {
    switch (s) {
    case SDL_SCANCODE_UP: return 0x48;
    case SDL_SCANCODE_DOWN: return 0x50;
    case SDL_SCANCODE_LEFT: return 0x4B;
    case SDL_SCANCODE_RIGHT: return 0x4D;
    case SDL_SCANCODE_HOME: return 0x47;
    case SDL_SCANCODE_END: return 0x4F;
    case SDL_SCANCODE_PAGEUP: return 0x49;
    case SDL_SCANCODE_PAGEDOWN: return 0x51;
    case SDL_SCANCODE_INSERT: return 0x52;
    case SDL_SCANCODE_DELETE: return 0x53;
    case SDL_SCANCODE_F11: return 0x85;
    case SDL_SCANCODE_F12: return 0x86;
    default: break;
    }
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return 0x3B + (s - SDL_SCANCODE_F1);
    if (!numLock) {
        // The keypad's second labels, which it has with Num Lock off.
        switch (s) {
        case SDL_SCANCODE_KP_8: return 0x48;
        case SDL_SCANCODE_KP_2: return 0x50;
        case SDL_SCANCODE_KP_4: return 0x4B;
        case SDL_SCANCODE_KP_6: return 0x4D;
        case SDL_SCANCODE_KP_7: return 0x47;
        case SDL_SCANCODE_KP_1: return 0x4F;
        case SDL_SCANCODE_KP_9: return 0x49;
        case SDL_SCANCODE_KP_3: return 0x51;
        case SDL_SCANCODE_KP_0: return 0x52;
        case SDL_SCANCODE_KP_PERIOD: return 0x53;
        default: break;
        }
    }
    return std::nullopt;
}

// The PC scan codes of the letter keys, by their place on the keyboard (SDL's scancodes A..Z).
constexpr std::array<std::uint8_t, 26> LetterScanCodes = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
};

bool modifierAlone(SDL_Scancode s) {
    switch (s) {
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: case SDL_SCANCODE_LGUI: case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_MODE: case SDL_SCANCODE_CAPSLOCK: case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK: case SDL_SCANCODE_APPLICATION:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::string pcKey(const SDL_Keysym& key, std::string_view text) {
    const SDL_Scancode s = key.scancode;
    const bool ctrl = key.mod & KMOD_CTRL, leftAlt = key.mod & KMOD_LALT;
    if (modifierAlone(s)) return "";
    if (const auto code = extendedScanCode(s, key.mod & KMOD_NUM)) return extended(*code);

    switch (s) {
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return "\r";
    case SDL_SCANCODE_TAB: return "\t";
    case SDL_SCANCODE_BACKSPACE: return "\b";
    case SDL_SCANCODE_ESCAPE: return "\x1b";
    default: break;
    }
    // Right Alt is AltGr on many layouts, where it types characters: only the left one makes Alt codes.
    if (leftAlt && !ctrl) {
        if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return extended(LetterScanCodes[s - SDL_SCANCODE_A]);
        if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return extended(0x78 + (s - SDL_SCANCODE_1));
    }
    if (ctrl && s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return std::string(1, char(1 + (s - SDL_SCANCODE_A)));

    std::size_t at = 0;
    if (const auto c = Utf8::decode(text, at)) {
        const int cp = Terminal::cp437FromUnicode(*c);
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
