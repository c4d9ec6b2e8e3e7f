// Code page 437, the PC's character set, as Unicode: what a terminal is sent for each cell's character, and
// which character a key typed as Unicode is.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Pc {

// Each of the 256 characters as the PC draws it: 0x01-0x1F and 0x7F are the graphic forms (smileys, card
// suits, arrows, house), not control codes; 0x00 and 0xFF draw blank.
extern const std::array<char32_t, 256> Cp437Unicode;

// A character's UTF-8 encoding (1 to 3 bytes: every glyph lies in the Basic Multilingual Plane).
struct Utf8Glyph {
    std::array<char, 3> bytes;
    std::uint8_t length;
    std::string_view view() const { return {bytes.data(), length}; }
};
extern const std::array<Utf8Glyph, 256> Cp437Utf8;

// The code page character that shows `c`, or -1 when none does. Blank maps to 0x20.
int cp437FromUnicode(char32_t c);

// Code page 437 text to UTF-8, byte by byte through Cp437Unicode.
std::string cp437ToUtf8(std::string_view text);

}  // namespace Pc
