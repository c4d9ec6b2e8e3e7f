// The DOM's key codes as key places.
#include "platform/web/web_keys.h"

#include <utility>

#include "platform/pc/key_places.h"
#include "platform/pc/utf8.h"

namespace WebKeys {
namespace {

using Pc::KeyPlace;

// The keys named by their place, not by a range of letters or numbers.
constexpr std::pair<std::string_view, KeyPlace> Named[] = {
    {"Enter", KeyPlace::Enter},
    {"NumpadEnter", KeyPlace::KeypadEnter},
    {"Tab", KeyPlace::Tab},
    {"Backspace", KeyPlace::Backspace},
    {"Escape", KeyPlace::Escape},
    {"ArrowUp", KeyPlace::Up},
    {"ArrowDown", KeyPlace::Down},
    {"ArrowLeft", KeyPlace::Left},
    {"ArrowRight", KeyPlace::Right},
    {"Home", KeyPlace::Home},
    {"End", KeyPlace::End},
    {"PageUp", KeyPlace::PageUp},
    {"PageDown", KeyPlace::PageDown},
    {"Insert", KeyPlace::Insert},
    {"Delete", KeyPlace::Delete},
    {"NumpadDecimal", KeyPlace::KeypadPeriod},
    {"ShiftLeft", KeyPlace::Modifier},
    {"ShiftRight", KeyPlace::Modifier},
    {"ControlLeft", KeyPlace::Modifier},
    {"ControlRight", KeyPlace::Modifier},
    {"AltLeft", KeyPlace::Modifier},
    {"AltRight", KeyPlace::Modifier},
    {"MetaLeft", KeyPlace::Modifier},
    {"MetaRight", KeyPlace::Modifier},
    {"OSLeft", KeyPlace::Modifier},
    {"OSRight", KeyPlace::Modifier},
    {"CapsLock", KeyPlace::Modifier},
    {"NumLock", KeyPlace::Modifier},
    {"ScrollLock", KeyPlace::Modifier},
    {"ContextMenu", KeyPlace::Modifier},
    {"Fn", KeyPlace::Modifier},
    {"FnLock", KeyPlace::Modifier},
};

// A number of one or two decimal digits, the whole of `text`, or -1.
int smallNumber(std::string_view text) {
    if (text.empty() || text.size() > 2) return -1;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

KeyPlace place(std::string_view code) {
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return Pc::letterPlace(code[3] - 'A');
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
        return Pc::digitPlace(code[5] == '0' ? 9 : code[5] - '1');
    if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
        return Pc::keypadDigitPlace(code[6] - '0');
    if (code.starts_with("F")) {
        const int n = smallNumber(code.substr(1));
        if (n >= 1 && n <= 12) return Pc::functionPlace(n);
    }
    for (const auto& [name, p] : Named)
        if (name == code) return p;
    return KeyPlace::Other;
}

// The label of an unshifted US key at that place, for a press that typed nothing.
char32_t label(std::string_view code, KeyPlace p) {
    if (p >= KeyPlace::A && p <= KeyPlace::Z) return char32_t('a' + (int(p) - int(KeyPlace::A)));
    if (p == KeyPlace::Digit0) return U'0';
    if (p >= KeyPlace::Digit1 && p < KeyPlace::Digit0) return char32_t('1' + (int(p) - int(KeyPlace::Digit1)));
    if (code == "Space") return U' ';
    return 0;
}

// KeyboardEvent.key is the character typed when it is a single one; otherwise it names the key ("Enter",
// "Dead", "Unidentified", "Process"), which typed nothing.
std::string_view typedText(std::string_view key) {
    std::size_t at = 0;
    if (!Utf8::decode(key, at) || at != key.size()) return {};
    return key;
}

}  // namespace

std::string pcKey(std::string_view code, std::string_view key, unsigned modifiers) {
    Pc::KeyPress press;
    press.place = place(code);
    press.text = typedText(key);
    press.label = label(code, press.place);
    const bool altGraph = modifiers & AltGraph;
    press.shift = modifiers & Shift;
    press.ctrl = (modifiers & Ctrl) && !altGraph;
    press.leftAlt = (modifiers & Alt) && !altGraph;
    press.capsLock = modifiers & CapsLock;
    press.numLock = modifiers & NumLock;
    return Pc::readsAs(press);
}

}  // namespace WebKeys
