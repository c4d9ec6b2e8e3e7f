// Parsing and assembling the embedded console fonts.
#include "platform/web/embedded_fonts.h"

namespace WebFonts {
namespace {

// Parses the embedded fonts and passes them on for assembly; a Psf::Error is caught here and kept
// as text in the source, so a bad font reaches the assembler as an error.
TextPixels::FontSource parsed(const EmbeddedFont& embedded) {
    TextPixels::FontSource source;
    source.name = std::string(embedded.name) + " (built in)";
    try {
        source.font = Psf::parse(embedded.bytes, source.name);
    } catch (const Psf::Error& e) {
        source.error = e.what();
    }
    return source;
}

}  // namespace

TextPixels::CodePageFont codePageFont() {
    return TextPixels::assembleCodePageFont(parsed(Embedded[0]), parsed(Embedded[1]), parsed(Embedded[2]));
}

}  // namespace WebFonts
