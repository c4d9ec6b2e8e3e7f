// The 16 text colours of the PC's colour display.
#pragma once

#include <array>
#include <cstdint>

namespace Pc {

struct Rgb {
    std::uint8_t r, g, b;
    friend constexpr bool operator==(Rgb, Rgb) = default;
    constexpr std::uint32_t packed() const { return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b; }
};

// Colours 0..15 (blue in bit 0, green bit 1, red bit 2, intensity bit 3): the display's 6-bit palette values v
// widened to 8 bits as v<<2 | v>>4. Brown (6) is the one colour whose green is halved.
inline constexpr std::array<Rgb, 16> Palette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// The colours an attribute byte draws with: foreground bits 0-3, background bits 4-6 (bit 7 is blink).
constexpr Rgb foregroundOf(std::uint8_t attribute) { return Palette[attribute & 0x0F]; }
constexpr Rgb backgroundOf(std::uint8_t attribute) { return Palette[(attribute >> 4) & 0x07]; }

}  // namespace Pc
