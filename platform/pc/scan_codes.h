// The PC keyboard's scan codes: what readKey gives, after a zero byte, for keys that have no character.
//
// One table for every keyboard: the terminal's key decoder and the window's key translation both read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Pc::ScanCode {

inline constexpr std::uint8_t ShiftTab = 0x0F, F1 = 0x3B, F10 = 0x44, Home = 0x47, Up = 0x48, PageUp = 0x49,
                              Left = 0x4B, Centre = 0x4C, Right = 0x4D, End = 0x4F, Down = 0x50, PageDown = 0x51,
                              Insert = 0x52, Delete = 0x53, F11 = 0x85, F12 = 0x86;
// Ctrl-2 (Ctrl-@) has no character: the PC reads a zero byte and the 2 key's own code, never a lone zero.
inline constexpr std::uint8_t CtrlTwo = 0x03;
// Alt with 1..9, 0 on the top row: 0x78..0x81.
inline constexpr std::uint8_t AltDigit1 = 0x78;

// F1..F12 by number (1-based): F1-F10 are consecutive, F11 and F12 came later.
constexpr std::uint8_t functionKey(int n) { return n <= 10 ? std::uint8_t(F1 + n - 1) : n == 11 ? F11 : F12; }

// The letter keys A..Z by their place on the keyboard: what Alt with a letter reads.
inline constexpr std::array<std::uint8_t, 26> Letters = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
};

// The key as readKey gives it: a zero byte, then the scan code.
inline std::string extendedKey(std::uint8_t scanCode) { return std::string{'\0', char(scanCode)}; }

}  // namespace Pc::ScanCode
