// The 256 code page 437 glyphs the colour text screen draws with, assembled from console fonts.
//
// The assembly is pure (kebabia_pc): a page that has the fonts' bytes in memory uses it as it is.
// loadCodePageFont reads the files first (kebabia_pc_files, through zlib).
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/pc/psf_font.h"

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

// The console fonts the glyphs come from, as console-data names them.
inline constexpr const char* SmallFontFile = "cp865-8x8.psf.gz";
inline constexpr const char* PatchFontFile = "cp850-8x8.psf.gz";
inline constexpr const char* TallFontFile = "default8x16.psf.gz";

// One of those fonts, parsed, or why it could not be had (`font` empty and `error` saying what).
struct FontSource {
    std::string name;  // the file's path, for messages
    Psf::Font font;
    std::string error;
    bool ok() const { return error.empty(); }
};

// Assembles the glyphs from the three fonts:
//   small: SmallFontFile, which is code page 437 but for 0x9B, 0x9D and 0xAF (its Danish-Norwegian letters);
//          those three come from PatchFontFile (0xBD cent, 0xBE yen, 0xAF right guillemet).
//   tall:  TallFontFile, each code page character found through the font's Unicode table, so the font's own
//          order does not matter. Without it (or if it lacks a character) the tall font is the small one with
//          every row doubled, which still shows the right characters.
// Throws FontError when the small glyphs cannot be had: without them no picture would be right.
CodePageFont assembleCodePageFont(const FontSource& small, const FontSource& patch, const FontSource& tall);

// Where Debian's console-data installs its fonts.
inline constexpr const char* SystemFontDirectory = "/usr/share/consolefonts";

// The font directory to use: $KEBABIA_FONT_DIR when set (tests, or fonts kept elsewhere), else the system's.
std::string fontDirectory();

// Reads the three fonts from `directory` and assembles them (kebabia_pc_files).
CodePageFont loadCodePageFont(const std::string& directory = fontDirectory());

}  // namespace TextPixels
