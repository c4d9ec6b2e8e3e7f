// The window's keys as the PC's keyboard would give them.
#include "platform/window/window_keys.h"

#include <gtest/gtest.h>

namespace {

// Builds the key part of a case by hand, so no window, event queue or keyboard layout is needed.
// The text a layout would have typed is not part of it and stands separately in each case.
SDL_Keysym key(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    // The empty braces zero the structure, so a field not set below can't carry stray stack
    // contents into a case.
    SDL_Keysym k{};
    k.scancode = scancode;
    k.sym = sym;
    // A bit mask, so states combine with |. With no text typed, Shift alone turns the label q into
    // Q, while Shift and Caps Lock together cancel out and leave q.
    k.mod = mod;
    return k;
}

// An extended key's two bytes: ext(0x48) is 00 48. The zero has to be added by count, because a
// string built from a plain literal would stop at it and come out empty.
std::string ext(int code) { return std::string(1, '\0') + char(code); }

TEST(WindowKeys, TranslatesLikeThePcKeyboard) {
    const struct {
        const char* name;
        SDL_Keysym key;
        // What the layout typed, in UTF-8, or empty if nothing. It wins over the key's label: C3
        // A9 on the key labelled 2 reads as the single byte 82. With left Alt held it is set but
        // must not be what is read.
        std::string text;
        // The exact bytes expected; empty means the key press must give nothing at all.
        std::string reads;
    } cases[] = {
        // Modifiers and locks alone read nothing.
        {"left shift", key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), "", ""},
        {"right ctrl", key(SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL), "", ""},
        {"left alt", key(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT), "", ""},
        {"caps lock", key(SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK), "", ""},
        // Ordinary keys read as the character the layout typed.
        {"a", key(SDL_SCANCODE_A, SDLK_a), "a", "a"},
        {"shift a", key(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT), "A", "A"},
        {"shift 1 (US)", key(SDL_SCANCODE_1, SDLK_1, KMOD_LSHIFT), "!", "!"},
        {"space", key(SDL_SCANCODE_SPACE, SDLK_SPACE), " ", " "},
        {"e acute", key(SDL_SCANCODE_2, SDLK_2), "\xC3\xA9", "\x82"},
        {"a character the code page lacks", key(SDL_SCANCODE_E, SDLK_e), "\xE2\x82\xAC", ""},
        {"no text typed: the label", key(SDL_SCANCODE_Q, SDLK_q, KMOD_LSHIFT), "", "Q"},
        {"no text typed, caps and shift", key(SDL_SCANCODE_Q, SDLK_q, KMOD_LSHIFT | KMOD_CAPS), "", "q"},
        // Control characters.
        {"enter", key(SDL_SCANCODE_RETURN, SDLK_RETURN), "", "\r"},
        {"keypad enter", key(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), "", "\r"},
        {"escape", key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), "", "\x1b"},
        {"backspace", key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), "", "\b"},
        {"tab", key(SDL_SCANCODE_TAB, SDLK_TAB), "", "\t"},
        {"ctrl c", key(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL), "", "\x03"},
        // Extended keys: zero and the scan code, whatever the modifiers.
        {"up", key(SDL_SCANCODE_UP, SDLK_UP), "", ext(0x48)},
        {"down", key(SDL_SCANCODE_DOWN, SDLK_DOWN), "", ext(0x50)},
        {"left", key(SDL_SCANCODE_LEFT, SDLK_LEFT), "", ext(0x4B)},
        {"shift right", key(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LSHIFT), "", ext(0x4D)},
        {"home", key(SDL_SCANCODE_HOME, SDLK_HOME), "", ext(0x47)},
        {"end", key(SDL_SCANCODE_END, SDLK_END), "", ext(0x4F)},
        {"page up", key(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP), "", ext(0x49)},
        {"page down", key(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), "", ext(0x51)},
        {"insert", key(SDL_SCANCODE_INSERT, SDLK_INSERT), "", ext(0x52)},
        {"delete", key(SDL_SCANCODE_DELETE, SDLK_DELETE), "", ext(0x53)},
        {"F1", key(SDL_SCANCODE_F1, SDLK_F1), "", ext(0x3B)},
        {"F10", key(SDL_SCANCODE_F10, SDLK_F10), "", ext(0x44)},
        {"F11", key(SDL_SCANCODE_F11, SDLK_F11), "", ext(0x85)},
        {"F12", key(SDL_SCANCODE_F12, SDLK_F12), "", ext(0x86)},
        // The keypad: digits with Num Lock, the cursor keys without.
        {"keypad 8, num lock", key(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM), "8", "8"},
        {"keypad 8", key(SDL_SCANCODE_KP_8, SDLK_KP_8), "", ext(0x48)},
        {"keypad period", key(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD), "", ext(0x53)},
        // Left Alt makes the PC's Alt codes; right Alt (AltGr) types characters.
        {"alt a", key(SDL_SCANCODE_A, SDLK_a, KMOD_LALT), "a", ext(0x1E)},
        {"alt m", key(SDL_SCANCODE_M, SDLK_m, KMOD_LALT), "m", ext(0x32)},
        {"alt 1", key(SDL_SCANCODE_1, SDLK_1, KMOD_LALT), "1", ext(0x78)},
        {"alt 0", key(SDL_SCANCODE_0, SDLK_0, KMOD_LALT), "0", ext(0x81)},
        {"altgr 2 (German @)", key(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT), "@", "@"},
    };
    // The expected string carries its own length, so the comparison goes past the leading zero of
    // an extended key. A mismatch doesn't stop the loop, and the name tells which case it was.
    for (const auto& c : cases) EXPECT_EQ(WindowKeys::pcKey(c.key, c.text), c.reads) << c.name;
}

}  // namespace
