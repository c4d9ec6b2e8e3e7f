// The PC's colour text screen as a value: its cell memory, how many rows of it are shown, and the cursor.
//
// Every display shows one of these, and a copy is a picture that stays: tests and recordings keep them.
#pragma once

#include <array>
#include <cstdint>

namespace Pc {

inline constexpr int Columns = 80;
inline constexpr int MaxRows = 50;
inline constexpr int CellMemoryBytes = Columns * MaxRows * 2;

// Cell n (row * 80 + column, both from 0) is the code page 437 character at byte 2n and its attribute at 2n+1:
// bits 0-3 foreground, 4-6 background, 7 blink.
using CellMemory = std::array<std::uint8_t, CellMemoryBytes>;

// Does the cell show only its background? Its glyph has no dots (0x00, 0x20 and 0xFF draw blank), or its
// foreground is its background's colour (blinking then changes nothing either): any blank glyph in any
// foreground shows the same.
constexpr bool showsOnlyBackground(std::uint8_t character, std::uint8_t attribute) {
    return character == 0x00 || character == 0x20 || character == 0xFF || (attribute & 0x0F) == ((attribute >> 4) & 0x07);
}

struct ScreenSnapshot {
    CellMemory cells{};
    int rows = 25;  // 25 or 50; the cells past rows * 160 bytes are not shown
    bool cursorVisible = true;
    int cursorRow = 1;     // 1-based
    int cursorColumn = 1;  // 1..80

    // Character and attribute of the cell at `row`, `column`, both from 0.
    std::uint8_t character(int row, int column) const { return cells[std::size_t(2 * (row * Columns + column))]; }
    std::uint8_t attribute(int row, int column) const { return cells[std::size_t(2 * (row * Columns + column) + 1)]; }
    bool operator==(const ScreenSnapshot&) const = default;
};

}  // namespace Pc
