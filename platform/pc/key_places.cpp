// The translation from key places to the PC keyboard's characters and scan codes.
#include "platform/pc/key_places.h"

#include <optional>

#include "platform/pc/code_page_437.h"
#include "platform/pc/scan_codes.h"
#include "platform/pc/utf8.h"

namespace Pc {
namespace {

bool within(KeyPlace p, KeyPlace first, KeyPlace last) { return p >= first && p <= last; }
int offset(KeyPlace p, KeyPlace first) { return int(p) - int(first); }

// Keys without a character: the PC's scan code.
std::optional<std::uint8_t> extendedScanCode(KeyPlace p, bool numLock) {
    switch (p) {
    case KeyPlace::Up: return ScanCode::Up;
    case KeyPlace::Down: return ScanCode::Down;
    case KeyPlace::Left: return ScanCode::Left;
    case KeyPlace::Right: return ScanCode::Right;
    case KeyPlace::Home: return ScanCode::Home;
    case KeyPlace::End: return ScanCode::End;
    case KeyPlace::PageUp: return ScanCode::PageUp;
    case KeyPlace::PageDown: return ScanCode::PageDown;
    case KeyPlace::Insert: return ScanCode::Insert;
    case KeyPlace::Delete: return ScanCode::Delete;
    default: break;
    }
    if (within(p, KeyPlace::F1, KeyPlace::F12)) return ScanCode::functionKey(1 + offset(p, KeyPlace::F1));
    if (!numLock) {
        // The keypad's second labels, which it has with Num Lock off: 0-9 in order, then the period. The 5 has
        // none that reads as a key of its own: it reads what it typed.
        constexpr std::uint8_t Keypad[11] = {ScanCode::Insert, ScanCode::End,    ScanCode::Down,  ScanCode::PageDown,
                                             ScanCode::Left,   ScanCode::Centre, ScanCode::Right, ScanCode::Home,
                                             ScanCode::Up,     ScanCode::PageUp, ScanCode::Delete};
        if (within(p, KeyPlace::Keypad0, KeyPlace::KeypadPeriod) && p != keypadDigitPlace(5))
            return Keypad[offset(p, KeyPlace::Keypad0)];
    }
    return std::nullopt;
}

}  // namespace

std::string readsAs(const KeyPress& k) {
    const KeyPlace p = k.place;
    if (p == KeyPlace::Modifier) return "";
    if (const auto code = extendedScanCode(p, k.numLock)) return ScanCode::extendedKey(*code);

    switch (p) {
    case KeyPlace::Enter:
    case KeyPlace::KeypadEnter: return "\r";
    case KeyPlace::Tab: return "\t";
    case KeyPlace::Backspace: return "\b";
    case KeyPlace::Escape: return "\x1b";
    default: break;
    }
    const bool letter = within(p, KeyPlace::A, KeyPlace::Z);
    if (k.leftAlt && !k.ctrl) {
        if (letter) return ScanCode::extendedKey(ScanCode::Letters[std::size_t(offset(p, KeyPlace::A))]);
        if (within(p, KeyPlace::Digit1, KeyPlace::Digit0))
            return ScanCode::extendedKey(std::uint8_t(ScanCode::AltDigit1 + offset(p, KeyPlace::Digit1)));
    }
    if (k.ctrl && letter) return std::string(1, char(1 + offset(p, KeyPlace::A)));

    std::size_t at = 0;
    if (const auto c = Utf8::decode(k.text, at)) {
        const int cp = cp437FromUnicode(*c);
        return cp < 0 ? "" : std::string(1, char(cp));
    }
    // No text typed (an input method holding it back, say): the key's own label, as an unshifted key would
    // give it, with Shift or Caps Lock for the case of letters.
    const char32_t l = k.label;
    if (l >= 'a' && l <= 'z') return std::string(1, char(k.shift != k.capsLock ? l - 'a' + 'A' : l));
    if (l >= ' ' && l < 0x7F) return std::string(1, char(l));
    return "";
}

}  // namespace Pc
