// The page's keys as the PC's keyboard would give them: the DOM's code, key and modifiers.
#include "platform/web/web_keys.h"

#include <gtest/gtest.h>

namespace {

using namespace WebKeys;

std::string ext(int code) { return std::string(1, '\0') + char(code); }

TEST(WebKeys, TranslatesLikeThePcKeyboard) {
    const struct {
        const char* code;
        const char* key;
        unsigned modifiers;
        std::string reads;
    } cases[] = {
        // Modifiers, locks and system keys alone read nothing.
        {"ShiftLeft", "Shift", Shift, ""},
        {"ControlRight", "Control", Ctrl, ""},
        {"AltLeft", "Alt", Alt, ""},
        {"AltRight", "AltGraph", AltGraph, ""},
        {"MetaLeft", "Meta", 0, ""},
        {"CapsLock", "CapsLock", CapsLock, ""},
        {"ContextMenu", "ContextMenu", 0, ""},
        // Ordinary keys read as the character the layout typed.
        {"KeyA", "a", 0, "a"},
        {"KeyA", "A", Shift, "A"},
        {"Digit1", "!", Shift, "!"},
        {"Space", " ", 0, " "},
        {"Digit2", "\xC3\xA9", 0, "\x82"},          // e acute (French layout)
        {"KeyE", "\xE2\x82\xAC", AltGraph, ""},     // the euro, which the code page lacks
        {"KeyQ", "@", AltGraph | Ctrl | Alt, "@"},  // AltGr reported as Ctrl and Alt too
        // Nothing typed (a dead key, an input method): the key's own label.
        {"KeyQ", "Dead", Shift, "Q"},
        {"KeyQ", "Process", Shift | CapsLock, "q"},
        {"Digit7", "Unidentified", 0, "7"},
        {"Quote", "Dead", 0, ""},
        // Control characters and Ctrl with a letter.
        {"Enter", "Enter", 0, "\r"},
        {"NumpadEnter", "Enter", 0, "\r"},
        {"Escape", "Escape", 0, "\x1b"},
        {"Backspace", "Backspace", 0, "\b"},
        {"Tab", "Tab", 0, "\t"},
        {"KeyC", "c", Ctrl, "\x03"},
        // Extended keys: zero and the scan code, whatever the modifiers.
        {"ArrowUp", "ArrowUp", 0, ext(0x48)},
        {"ArrowRight", "ArrowRight", Shift, ext(0x4D)},
        {"PageDown", "PageDown", 0, ext(0x51)},
        {"Delete", "Delete", 0, ext(0x53)},
        {"F1", "F1", 0, ext(0x3B)},
        {"F10", "F10", 0, ext(0x44)},
        {"F12", "F12", 0, ext(0x86)},
        {"F13", "F13", 0, ""},
        // The keypad: digits with Num Lock, the cursor keys without; its 5 reads what it typed.
        {"Numpad8", "8", NumLock, "8"},
        {"Numpad8", "ArrowUp", 0, ext(0x48)},
        {"Numpad0", "Insert", 0, ext(0x52)},
        {"NumpadDecimal", "Delete", 0, ext(0x53)},
        {"Numpad5", "Clear", 0, ""},
        // Alt makes the PC's Alt codes.
        {"KeyA", "a", Alt, ext(0x1E)},
        {"KeyM", "m", Alt, ext(0x32)},
        {"Digit1", "1", Alt, ext(0x78)},
        {"Digit0", "0", Alt, ext(0x81)},
        // Codes the page does not know and broken text read nothing.
        {"", "", 0, ""},
        {"KeyAB", "\xFF", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pcKey(c.code, c.key, c.modifiers), c.reads) << c.code << " / " << c.key << " / " << c.modifiers;
}

}  // namespace
