// The console fonts the page draws with, unpacked into the program at build time (embed_fonts.cmake), and the
// code page assembled from them the way it is from the files.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/pc/code_page_font.h"

namespace WebFonts {

struct EmbeddedFont {
    const char* name;  // the file it came from, as console-data names it
    std::span<const std::uint8_t> bytes;
};

// SmallFontFile, PatchFontFile and TallFontFile, in that order.
extern const std::array<EmbeddedFont, 3> Embedded;

// The glyphs, assembled by TextPixels::assembleCodePageFont; throws TextPixels::FontError as it does.
TextPixels::CodePageFont codePageFont();

}  // namespace WebFonts
