// PC screen fonts (PSF1 and PSF2), as the Linux console installs them, parsed from memory.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace Psf {

// A font file that cannot be used: missing, unreadable, truncated or not a PSF font. The message names the
// file and what is wrong with it.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Font {
    int width = 0;        // dots per glyph row
    int height = 0;       // rows per glyph
    int bytesPerRow = 0;  // (width + 7) / 8, the leftmost dot in the top bit of the first byte
    int glyphCount = 0;
    std::vector<std::uint8_t> bitmaps;  // glyphCount * height * bytesPerRow
    // The Unicode table, when the font has one: the single code points each glyph stands for. Sequences
    // (a base character with combining marks) are left out: a code page has no use for them.
    std::vector<std::vector<char32_t>> codePoints;

    bool hasUnicodeTable() const { return !codePoints.empty(); }
    std::span<const std::uint8_t> glyph(int index) const;
    bool dot(int index, int x, int y) const;
    // The first glyph that stands for `c`, or -1 (also without a Unicode table).
    int glyphFor(char32_t c) const;
};

// Parses a whole font file already in memory. `name` is only for messages.
Font parse(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace Psf
