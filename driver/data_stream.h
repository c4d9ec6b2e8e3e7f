// The data built into the program, read once at start-up, strictly in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace DataStream {

inline constexpr std::size_t LineCount = 54;
inline constexpr std::size_t ItemCount = 350;

// Each line: one blank, then items separated by commas. An integer item is "&H" and two upper-case hex
// digits; a string item is 16 letters or digits, without quotes.
extern const std::array<std::string_view, LineCount> Lines;

// A malformed item or a read past the last item. The built-in lines cause neither. A read that fails leaves
// the read position where it was.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Program start: the read position before the first item of line 1 of `lines` (the built-in lines unless
// a test reads others).
void rewind(std::span<const std::string_view> lines = Lines);
// No item is left after the read position.
bool usedUp();
std::size_t itemsConsumed();

}  // namespace DataStream

// The next item as a 16-bit signed integer ("&H" and hexadecimal digits); the position moves past it.
std::int16_t readInteger();
// The next item as a string: quoted text, or the text up to the next comma or the end of the line less
// trailing blanks; letters keep their case. The position moves past it.
std::string readString();
