// The 256 code page 437 glyphs the colour text screen draws with, loaded at run time from console fonts.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace TextPixels {

// The font cannot be had: the message says which file and what to install.
class FontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Glyph8 = std::array<std::uint8_t, 8>;  // one byte a row, leftmost dot in the top bit
using Glyph16 = std::array<std::uint8_t, 16>;

struct CodePageFont {
    std::array<Glyph8, 256> small{};  // 8-line cells, the 50-row screen
    std::array<Glyph16, 256> tall{};  // 16-line cells, the 25-row screen
    std::string source;               // where the glyphs came from, for messages
};

// Where Debian's console-data installs its fonts.
inline constexpr const char* SystemFontDirectory = "/usr/share/consolefonts";

// The font directory to use: $KEBABIA_FONT_DIR when set (tests, or fonts kept elsewhere), else the system's.
std::string fontDirectory();

// Loads the glyphs from `directory`:
//   small: cp865-8x8.psf.gz, which is code page 437 but for 0x9B, 0x9D and 0xAF (its Danish-Norwegian
//          letters); those three come from cp850-8x8.psf.gz (0xBD cent, 0xBE yen, 0xAF right guillemet).
//   tall:  default8x16.psf.gz, each code page character found through the font's Unicode table, so the
//          font's own order does not matter. Without that file (or if it lacks a character) the tall font
//          is the small one with every row doubled, which still shows the right characters.
// Throws FontError when the small glyphs cannot be had: without them no picture would be right.
CodePageFont loadCodePageFont(const std::string& directory = fontDirectory());

}  // namespace TextPixels
