// UTF-8, strictly as RFC 3629 has it: the one codec for terminal input, typed text, font tables and output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Utf8 {

enum class Status : std::uint8_t {
    Complete,    // a well-formed character of `length` bytes
    Incomplete,  // the bytes so far begin a well-formed character, but it is cut off
    Invalid,     // no character starts here: skip `length` (one) byte
};

struct Decoded {
    Status status;
    char32_t character;  // when Complete
    std::size_t length;  // bytes taken (Complete), 1 (Invalid), or the bytes present (Incomplete)
};

// Bytes in the character a lead byte starts: 1..4, or 0 for a byte that starts none (a continuation byte, the
// overlong leads C0 and C1, F5..FF). Inline: the terminal's write queue asks it of every byte it hands over.
constexpr int sequenceLength(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
}

// The character at the front of `bytes`. Overlong forms, surrogates and code points past 0x10FFFF are Invalid,
// as soon as their first bytes show it. Empty input is Incomplete.
Decoded decodeFront(std::string_view bytes);

// The character at `at`, moving `at` past it; nullopt (and `at` unchanged) when none is complete there.
std::optional<char32_t> decode(std::string_view text, std::size_t& at);

// `c` (up to 0x10FFFF) as UTF-8: 1 to 4 bytes. constexpr, so that tables of glyphs are built at compile time.
struct Encoded {
    char bytes[4];
    std::uint8_t length;
};
constexpr Encoded encode(char32_t c) {
    if (c < 0x80) return {{char(c), 0, 0, 0}, 1};
    if (c < 0x800) return {{char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F)), 0, 0}, 2};
    if (c < 0x10000) return {{char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F)), 0}, 3};
    return {{char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
             char(0x80 | (c & 0x3F))},
            4};
}

// Appends `c` (up to 0x10FFFF) as UTF-8.
inline void append(std::string& out, char32_t c) {
    const Encoded e = encode(c);
    out.append(e.bytes, e.length);
}

}  // namespace Utf8
