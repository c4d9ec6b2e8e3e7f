// Decoding one UTF-8 character, for the fonts' Unicode tables and the text a key press types.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Utf8 {

// The character starting at `at`, moving `at` past it; nullopt (and `at` unchanged) when the bytes there
// are not a well-formed character.
inline std::optional<char32_t> decode(std::string_view text, std::size_t& at) {
    if (at >= text.size()) return std::nullopt;
    const auto byte = [&](std::size_t i) { return std::uint8_t(text[at + i]); };
    const std::uint8_t lead = byte(0);
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    if (extra < 0 || text.size() - at <= std::size_t(extra)) return std::nullopt;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        c = c << 6 | (byte(i) & 0x3F);
    }
    at += std::size_t(extra) + 1;
    return c;
}

}  // namespace Utf8
