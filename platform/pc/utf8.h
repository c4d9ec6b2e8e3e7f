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

// The character at the front of `bytes`. Overlong forms, surrogates and code points past 0x10FFFF are Invalid,
// as soon as their first bytes show it. Empty input is Incomplete.
Decoded decodeFront(std::string_view bytes);

// The character at `at`, moving `at` past it; nullopt (and `at` unchanged) when none is complete there.
std::optional<char32_t> decode(std::string_view text, std::size_t& at);

// Appends `c` (up to 0x10FFFF) as UTF-8.
void append(std::string& out, char32_t c);

}  // namespace Utf8
