// The key decoder: legacy xterm/VT sequences, the linux console's function keys, the kitty keyboard
// protocol, and the query replies that come back on the same input.
#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <array>

#include "platform/pc/code_page_437.h"
#include "platform/pc/scan_codes.h"
#include "platform/pc/utf8.h"

namespace Terminal {

namespace {

using Kind = TerminalInput::Kind;
namespace ScanCode = Pc::ScanCode;
using Pc::ScanCode::functionKey;

TerminalInput key(std::string text) { return {Kind::Key, std::move(text), 0, 0, ""}; }
TerminalInput reply(Kind kind, int value = 0, int second = 0) { return {kind, "", value, second, ""}; }
TerminalInput extended(std::uint8_t scanCode) { return key(ScanCode::extendedKey(scanCode)); }
TerminalInput readsNothing() { return key(""); }

// A character typed as Unicode, as readKey gives it: the code page byte that shows it, '?' if none does.
TerminalInput character(char32_t c) {
    if (c == 0) return extended(ScanCode::CtrlTwo);  // Ctrl-Space, Ctrl-@ or Ctrl-2 in a terminal
    if (c == 0x7F) return key("\x08");               // terminals send DEL for Backspace; the PC reads 8
    if (c < 0x80) return key(std::string(1, char(c)));
    const int cp = Pc::cp437FromUnicode(c);
    return key(std::string(1, cp < 0 ? '?' : char(cp)));
}

// The parameters of a control sequence: fields split by ';', each by ':' into sub-fields.
struct Parameters {
    std::array<std::array<int, 3>, 4> values{};
    std::array<std::array<bool, 3>, 4> present{};
    int get(int field, int sub, int otherwise) const {
        return field < 4 && sub < 3 && present[field][sub] ? values[field][sub] : otherwise;
    }
};

Parameters parseParameters(std::string_view text) {
    Parameters p;
    int field = 0, sub = 0;
    for (char ch : text) {
        if (ch == ';') {
            ++field;
            sub = 0;
        } else if (ch == ':') {
            ++sub;
        } else if (ch >= '0' && ch <= '9' && field < 4 && sub < 3) {
            int& v = p.values[field][sub];
            if (v < 1000000) v = v * 10 + (ch - '0');
            p.present[field][sub] = true;
        }
    }
    return p;
}

// Kitty's keys beyond Unicode, in its private-use range. Everything there that is not on the keypad reads
// nothing: locks, F13 and up, media keys, and the modifiers themselves.
void kittyKey(int code, int modifiers, std::vector<TerminalInput>& out) {
    const bool shift = modifiers & 1, ctrl = modifiers & 4;
    switch (code) {
    case 27: out.push_back(key("\x1b")); return;
    case 13: out.push_back(key("\r")); return;
    case 9: out.push_back(shift ? extended(ScanCode::ShiftTab) : key("\t")); return;
    case 8:
    case 127: out.push_back(key("\x08")); return;
    default: break;
    }
    if (code >= 57399 && code <= 57427) {  // the keypad
        static constexpr const char* Characters = "0123456789./*-+\r=,";
        if (code <= 57416) {
            out.push_back(key(std::string(1, Characters[code - 57399])));
            return;
        }
        static constexpr std::array<std::uint8_t, 10> Codes = {
            ScanCode::Left,     ScanCode::Right, ScanCode::Up,  ScanCode::Down,   ScanCode::PageUp,
            ScanCode::PageDown, ScanCode::Home,  ScanCode::End, ScanCode::Insert, ScanCode::Delete};
        out.push_back(code == 57427 ? readsNothing() : extended(Codes[code - 57417]));
        return;
    }
    if (code >= 0xE000 && code <= 0xF8FF) {
        out.push_back(readsNothing());
        return;
    }
    char32_t c = char32_t(code);
    if (ctrl && ((c >= 'a' && c <= 'z') || (c >= '@' && c <= '_'))) c &= 0x1F;
    else if (shift && c >= 'a' && c <= 'z') c -= 'a' - 'A';
    out.push_back(character(c));
}

// The keys that CSI and SS3 both end with one letter: cursor keys, Home, End, keypad 5, F1-F4.
bool letterKey(char c, std::vector<TerminalInput>& out) {
    switch (c) {
    case 'A': out.push_back(extended(ScanCode::Up)); return true;
    case 'B': out.push_back(extended(ScanCode::Down)); return true;
    case 'C': out.push_back(extended(ScanCode::Right)); return true;
    case 'D': out.push_back(extended(ScanCode::Left)); return true;
    case 'H': out.push_back(extended(ScanCode::Home)); return true;
    case 'F': out.push_back(extended(ScanCode::End)); return true;
    case 'E': out.push_back(readsNothing()); return true;  // keypad 5 without Num Lock
    case 'P':
    case 'Q':
    case 'R':
    case 'S': out.push_back(extended(std::uint8_t(ScanCode::F1 + (c - 'P')))); return true;
    default: return false;
    }
}

// Does a DA1 reply's parameter list (after the '?') name 4, sixel graphics?
bool listsSixel(std::string_view parameters) {
    for (std::size_t at = 0; at <= parameters.size();) {
        const std::size_t end = std::min(parameters.find(';', at), parameters.size());
        if (parameters.substr(at, end - at) == "4") return true;
        at = end + 1;
    }
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two hex digits a character, as XTGETTCAP names capabilities; "" when it is not that.
std::string fromHex(std::string_view hex) {
    std::string text;
    if (hex.size() % 2 != 0) return "";
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]), low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return "";
        text += char(high * 16 + low);
    }
    return text;
}

// Is `spec` a colour as terminals give it back: rgb:R/G/B, 1 to 4 hex digits each?
bool isColourSpec(std::string_view spec) {
    if (spec.substr(0, 4) != "rgb:") return false;
    int channels = 1, digits = 0;
    for (const char c : spec.substr(4)) {
        if (c == '/' && digits > 0 && channels < 3) {
            ++channels;
            digits = 0;
        } else if (((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) && digits < 4) {
            ++digits;
        } else {
            return false;
        }
    }
    return channels == 3 && digits > 0;
}

// The text of an operating system command: a palette colour (OSC 4 ; index ; colour, or OSC 4 ; colour) is
// told; anything else is some other reply, dropped.
void operatingSystemCommand(std::string_view text, std::vector<TerminalInput>& out) {
    if (text.substr(0, 2) != "4;") return;
    text.remove_prefix(2);
    int index = -1;
    if (const std::size_t semicolon = text.find(';'); semicolon != std::string_view::npos) {
        const Parameters p = parseParameters(text.substr(0, semicolon));
        if (semicolon == 0 || semicolon > 3 || text.substr(0, semicolon).find_first_not_of("0123456789") !=
                                                   std::string_view::npos)
            return;
        index = p.get(0, 0, -1);
        text.remove_prefix(semicolon + 1);
    }
    if (isColourSpec(text)) {
        TerminalInput input = reply(Kind::ColourReply, index);
        input.text = std::string(text);
        out.push_back(std::move(input));
    }
}

// A complete string reply: `introducer` is 'P' (DCS), ']' (OSC) or '_' (APC), `body` what came before its end.
// What is not one of the replies to the display's own questions is dropped.
void stringReply(char introducer, std::string_view body, std::vector<TerminalInput>& out) {
    if (introducer == '_') {
        // Kitty graphics: "G" keys ";" message.
        if (body.empty() || body[0] != 'G') return;
        const std::size_t semicolon = body.find(';');
        const bool ok = semicolon != std::string_view::npos && body.substr(semicolon + 1) == "OK";
        out.push_back(reply(Kind::GraphicsReply, ok));
        return;
    }
    if (introducer == ']') return operatingSystemCommand(body, out);
    // "1+rNAME=VALUE" or "1+rNAME" for a capability the terminal has, "0+rNAME" for one it does not know.
    if (body.size() < 3 || (body[0] != '0' && body[0] != '1') || body.substr(1, 2) != "+r") return;
    std::string_view named = body.substr(3);
    named = named.substr(0, named.find('='));
    TerminalInput input = reply(Kind::Capability, body[0] == '1');
    input.text = fromHex(named);
    out.push_back(std::move(input));
}

// A complete control sequence: CSI, parameter bytes, intermediate bytes, final byte.
void controlSequence(std::string_view parameters, std::string_view intermediates, char final,
                     std::vector<TerminalInput>& out) {
    const char marker = !parameters.empty() && parameters[0] >= '<' && parameters[0] <= '?' ? parameters[0] : 0;
    if (marker) {
        const Parameters p = parseParameters(parameters.substr(1));
        if (marker == '?' && final == 'u') out.push_back(reply(Kind::KittyFlags, p.get(0, 0, 0)));
        if (marker == '?' && final == 'c')
            out.push_back(reply(Kind::DeviceAttributes, listsSixel(parameters.substr(1))));
        if (marker == '>' && final == 'c') out.push_back(reply(Kind::SecondaryAttributes, p.get(0, 0, 0)));
        if (marker == '?' && final == 'S' && p.get(0, 0, -1) == 2 && p.get(1, 0, -1) == 0)
            out.push_back(reply(Kind::GraphicsGeometry, p.get(2, 0, 0), p.get(3, 0, 0)));
        return;  // anything else with a marker is some other reply: dropped
    }
    if (!intermediates.empty()) return;
    const Parameters p = parseParameters(parameters);
    const int modifiers = p.get(1, 0, 1) - 1;
    if (p.get(1, 1, 1) == 3) return;  // kitty: a key going up
    if (final == 'u') return kittyKey(p.get(0, 0, 0), modifiers, out);
    if (final == 'Z') return out.push_back(extended(ScanCode::ShiftTab));
    if (final == 't') {
        if (p.get(0, 0, 0) == 6) out.push_back(reply(Kind::CellSize, p.get(1, 0, 0), p.get(2, 0, 0)));
        return;
    }
    if (final != '~') {
        // R is F3 here: we never ask for a cursor position report, which would end in R too. Anything
        // else (window reports t, focus I and O, mouse M and m) is not a key.
        letterKey(final, out);
        return;
    }
    const int n = p.get(0, 0, 0);
    switch (n) {
    case 1:
    case 7: out.push_back(extended(ScanCode::Home)); return;
    case 2: out.push_back(extended(ScanCode::Insert)); return;
    case 3: out.push_back(extended(ScanCode::Delete)); return;
    case 4:
    case 8: out.push_back(extended(ScanCode::End)); return;
    case 5: out.push_back(extended(ScanCode::PageUp)); return;
    case 6: out.push_back(extended(ScanCode::PageDown)); return;
    default: break;
    }
    if (n >= 11 && n <= 15) out.push_back(extended(functionKey(n - 10)));
    else if (n >= 17 && n <= 21) out.push_back(extended(functionKey(n - 11)));
    else if (n == 23 || n == 24) out.push_back(extended(functionKey(n - 12)));
    else if (n >= 25 && n <= 34) out.push_back(readsNothing());  // F13 and up (shifted F keys on some)
}

// SS3 (ESC O) and one byte: cursor and function keys in application mode.
void singleShift(char c, std::vector<TerminalInput>& out) {
    if (letterKey(c, out)) return;
    if (c == 'M') out.push_back(key("\r"));                                                          // keypad Enter
    else if (c >= 'j' && c <= 'y') out.push_back(character(char32_t("*+,-./0123456789"[c - 'j'])));  // keypad
}

}  // namespace

bool KeyDecoder::decodeOne(bool force, std::vector<TerminalInput>& out) {
    const std::string_view h = held_;
    const unsigned char b = h[0];
    if (b == 0x1B) {
        if (h.size() == 1) {
            if (!force) return false;
            out.push_back(key("\x1b"));
            held_.erase(0, 1);
            return true;
        }
        if (h[1] == '[') {
            std::size_t i = 2;
            while (i < h.size() && h[i] >= 0x30 && h[i] <= 0x3F) ++i;
            const std::size_t parametersEnd = i;
            while (i < h.size() && h[i] >= 0x20 && h[i] <= 0x2F) ++i;
            if (i == h.size()) {
                if (!force) return false;
            } else if (h[i] >= 0x40 && h[i] <= 0x7E) {
                if (h[i] == '[' && i == 2) {  // the linux console's F1..F5: ESC [ [ A..E
                    if (h.size() < 4) {
                        if (!force) return false;
                    } else {
                        if (h[3] >= 'A' && h[3] <= 'E') out.push_back(extended(functionKey(h[3] - 'A' + 1)));
                        held_.erase(0, 4);
                        return true;
                    }
                } else {
                    controlSequence(h.substr(2, parametersEnd - 2), h.substr(parametersEnd, i - parametersEnd), h[i],
                                    out);
                    held_.erase(0, i + 1);
                    return true;
                }
            } else {
                held_.erase(0, i);  // broken off by a byte that cannot be in a sequence: dropped
                return true;
            }
            // Forced while incomplete: Escape, then the rest as typed.
            out.push_back(key("\x1b"));
            held_.erase(0, 1);
            return true;
        }
        if (h[1] == 'O') {
            if (h.size() == 2) {
                if (!force) return false;
                out.push_back(key("\x1b"));
                held_.erase(0, 1);
                return true;
            }
            singleShift(h[2], out);
            held_.erase(0, 3);
            return true;
        }
        if (h[1] == 'P' || h[1] == ']' || h[1] == '_') {
            // A string: up to ST (ESC \) or BEL. One broken off by another ESC, or longer than any reply, is
            // none: Alt and that key, as below.
            std::size_t end = 2;
            while (end < h.size() && end - 2 < StringReplyLimit && h[end] != 0x07 && h[end] != 0x1B) ++end;
            const bool bell = end < h.size() && h[end] == 0x07;
            const bool terminator = end + 1 < h.size() && h[end] == 0x1B && h[end + 1] == '\\';
            if (bell || terminator) {
                stringReply(h[1], h.substr(2, end - 2), out);
                held_.erase(0, end + (bell ? 1 : 2));
                return true;
            }
            // Its end may still come: what has come is no longer than the longest reply, or it ends in ESC.
            const bool unfinished = end == h.size() || (end + 1 == h.size() && h[end] == 0x1B);
            if (unfinished && !force) return false;
            held_.erase(0, 1);
            return true;
        }
        if (h[1] == 0x1B) {
            out.push_back(key("\x1b"));
            held_.erase(0, 1);
            return true;
        }
        // Escape and a character together: Alt and that key, which the PC reads as the key itself.
        held_.erase(0, 1);
        return true;
    }
    if (b < 0x80) {
        out.push_back(character(b));
        held_.erase(0, 1);
        return true;
    }
    const Utf8::Decoded d = Utf8::decodeFront(h);
    if (d.status == Utf8::Status::Incomplete && !force) return false;
    if (d.status != Utf8::Status::Complete) {
        out.push_back(character(b));  // not UTF-8: take the byte as Latin-1
        held_.erase(0, 1);
        return true;
    }
    out.push_back(character(d.character));
    held_.erase(0, d.length);
    return true;
}

void KeyDecoder::drain(bool force, std::vector<TerminalInput>& out) {
    while (!held_.empty() && decodeOne(force, out)) {}
}

void KeyDecoder::feed(std::string_view bytes, std::int64_t nowMs, std::vector<TerminalInput>& out) {
    if (!held_.empty() && nowMs >= heldSince_ + EscapeTimeoutMs) expire(nowMs, out);
    const bool wasHeld = !held_.empty();
    const std::size_t heldBefore = held_.size();
    held_.append(bytes);
    drain(false, out);
    // A sequence still waiting with nothing taken from it keeps its first byte's time; any other starts now.
    const bool sameSequence = wasHeld && held_.size() == heldBefore + bytes.size();
    if (!held_.empty() && !sameSequence) heldSince_ = nowMs;
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
    if (held_.empty()) return std::nullopt;
    return heldSince_ + EscapeTimeoutMs;
}

void KeyDecoder::expire(std::int64_t nowMs, std::vector<TerminalInput>& out) {
    if (held_.empty() || nowMs < heldSince_ + EscapeTimeoutMs) return;
    // Only the front sequence is overdue; decode it forced, then whatever follows normally.
    decodeOne(true, out);
    drain(false, out);
    heldSince_ = nowMs;
}

}  // namespace Terminal
