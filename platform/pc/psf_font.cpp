// PSF1 and PSF2 parsing, with the Unicode tables of both.
#include "platform/pc/psf_font.h"

#include "platform/pc/utf8.h"

namespace Psf {
namespace {

// Lowest byte first: the bytes 72 B5 4A 86 give 0x864AB572. There is no bounds check here; parse
// calls it only once 32 bytes are known to be present, and its highest read ends at byte 31.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

[[noreturn]] void fail(const std::string& name, const std::string& what) { throw Error(name + ": " + what); }

// Needs font.glyphCount set already, as it makes one list per glyph and walks the table in glyph
// order. A glyph with no code points keeps an empty list, and bytes after the last glyph's end
// mark are ignored.
void readPsf1Table(std::span<const std::uint8_t> table, Font& font, const std::string& name) {
    // Per glyph: 16-bit little-endian code points, 0xFFFE starts the sequences, 0xFFFF ends the glyph.
    font.codePoints.assign(font.glyphCount, {});
    std::size_t at = 0;
    for (int g = 0; g < font.glyphCount; ++g) {
        bool inSequences = false;
        for (;;) {
            // A whole 16-bit value must be left, so a single odd byte at the end fails here as
            // well.
            if (at + 2 > table.size()) fail(name, "Unicode table ends inside glyph " + std::to_string(g));
            const unsigned v = table[at] | table[at + 1] << 8;
            at += 2;
            if (v == 0xFFFF) break;
            // The flag is cleared only when the next glyph starts, so everything from the first
            // 0xFFFE to the glyph's 0xFFFF is dropped.
            if (v == 0xFFFE) inSequences = true;
            else if (!inSequences) font.codePoints[g].push_back(v);
        }
    }
}

void readPsf2Table(std::span<const std::uint8_t> table, Font& font, const std::string& name) {
    // Per glyph: UTF-8 characters, 0xFE starts the sequences, 0xFF ends the glyph.
    font.codePoints.assign(font.glyphCount, {});
    // The same bytes seen as text, so `at` serves both the marker tests and the decoder.
    const std::string_view text(reinterpret_cast<const char*>(table.data()), table.size());
    std::size_t at = 0;
    for (int g = 0; g < font.glyphCount; ++g) {
        bool inSequences = false;
        for (;;) {
            if (at >= table.size()) fail(name, "Unicode table ends inside glyph " + std::to_string(g));
            // Both markers are tested before decoding, because 0xFE and 0xFF never occur in valid
            // UTF-8 and would be reported as bad characters.
            if (table[at] == 0xFF) {
                ++at;
                break;
            }
            if (table[at] == 0xFE) {
                ++at;
                inSequences = true;
                continue;
            }
            // Nothing in this loop moves `at` past a character; it counts on the decoder to do so.
            const auto c = Utf8::decode(text, at);
            if (!c) fail(name, "bad UTF-8 in the Unicode table");
            if (!inSequences) font.codePoints[g].push_back(*c);
        }
    }
}

}  // namespace

// A view into `bitmaps`, not a copy, so it lasts only while that vector is left alone. `index`
// must lie in 0..glyphCount - 1. With 16 rows of one byte, glyph 65 is the 16 bytes from 1040.
std::span<const std::uint8_t> Font::glyph(int index) const {
    const std::size_t size = std::size_t(height) * bytesPerRow;
    return std::span<const std::uint8_t>(bitmaps).subspan(std::size_t(index) * size, size);
}

// In a font 12 dots wide a row takes two bytes, so dot x = 9, y = 3 is in byte 3 * 2 + 1 = 7 of
// the glyph, at bit 7 - 1 = 6.
bool Font::dot(int index, int x, int y) const {
    const std::uint8_t row = glyph(index)[std::size_t(y) * bytesPerRow + x / 8];
    return (row >> (7 - x % 8)) & 1;
}

// A linear search in glyph order, so when two glyphs claim the same code point the lower index
// wins.
int Font::glyphFor(char32_t c) const {
    for (int g = 0; g < int(codePoints.size()); ++g)
        for (char32_t p : codePoints[g])
            if (p == c) return g;
    return -1;
}

Font parse(std::span<const std::uint8_t> bytes, const std::string& name) {
    Font font;
    std::size_t dataStart = 0;
    bool hasTable = false;
    bool psf2 = false;
    if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) {
        const std::uint8_t mode = bytes[2];
        font.width = 8;
        font.height = bytes[3];
        font.bytesPerRow = 1;
        font.glyphCount = (mode & 0x01) ? 512 : 256;
        hasTable = (mode & 0x06) != 0;  // HASTAB, or HASSEQ which implies a table
        dataStart = 4;
    } else if (bytes.size() >= 32 && le32(bytes, 0) == 0x864AB572u) {
        psf2 = true;
        const std::uint32_t headerSize = le32(bytes, 8), flags = le32(bytes, 12), count = le32(bytes, 16),
                            charSize = le32(bytes, 20), height = le32(bytes, 24), width = le32(bytes, 28);
        // Checked before the casts to int below. The limits also bound the bitmap data to 65536 *
        // 64 * 8 bytes (32 MiB), so the products fit an int.
        if (width == 0 || width > 64 || height == 0 || height > 64 || count == 0 || count > 65536)
            fail(name, "implausible PSF2 size (" + std::to_string(width) + " x " + std::to_string(height) + ", " +
                           std::to_string(count) + " glyphs)");
        font.width = int(width);
        font.height = int(height);
        font.bytesPerRow = int((width + 7) / 8);
        font.glyphCount = int(count);
        // The stored size must agree with the one derived from the dimensions: 12 x 24 needs 2 *
        // 24 = 48 bytes.
        if (charSize != std::uint32_t(font.bytesPerRow * font.height))
            fail(name, "PSF2 glyph size " + std::to_string(charSize) + " does not match " + std::to_string(width) +
                           " x " + std::to_string(height));
        // The header may be longer than the 32 bytes read here, and the bitmaps start where it
        // ends. The upper bound keeps the unsigned bytes.size() - dataStart below from wrapping
        // round.
        if (headerSize < 32 || headerSize > bytes.size()) fail(name, "PSF2 header size out of range");
        hasTable = (flags & 1) != 0;
        dataStart = headerSize;
    } else {
        fail(name, "not a PSF font (no PSF1 or PSF2 magic number)");
    }
    // Only PSF1 can get here with height 0; the PSF2 branch has already refused it.
    if (font.height == 0) fail(name, "glyph height 0");

    const std::size_t dataSize = std::size_t(font.glyphCount) * font.height * font.bytesPerRow;
    if (bytes.size() - dataStart < dataSize)
        fail(name, "truncated: " + std::to_string(font.glyphCount) + " glyphs need " + std::to_string(dataSize) +
                       " bytes, the file has " + std::to_string(bytes.size() - dataStart));
    font.bitmaps.assign(bytes.begin() + dataStart, bytes.begin() + dataStart + dataSize);
    if (hasTable) {
        // The table is whatever follows the bitmaps. If the flag is set but nothing follows, the
        // reader fails at glyph 0.
        const auto table = bytes.subspan(dataStart + dataSize);
        if (psf2) readPsf2Table(table, font, name);
        else readPsf1Table(table, font, name);
    }
    return font;
}

}  // namespace Psf
