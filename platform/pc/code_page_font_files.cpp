// Loading code page 437 from console font files in a folder, and the choice between those and the built-in fonts.
#include <cstdlib>

#include "platform/pc/code_page_font.h"
#include "platform/pc/psf_file.h"

namespace TextPixels {
namespace {

// Said after the reason when the fonts of KEBABIA_FONT_DIR cannot be had.
constexpr const char* FolderHint =
    " (KEBABIA_FONT_DIR names a folder of console fonts; without it the built-in ones are used)";

FontSource read(const std::string& path) {
    FontSource source;
    source.name = path;
    try {
        source.font = Psf::readFile(path);
    } catch (const Psf::Error& e) {
        source.error = e.what();
    }
    return source;
}

}  // namespace

std::string fontDirectory() {
    const char* dir = std::getenv("KEBABIA_FONT_DIR");
    return dir ? dir : "";
}

CodePageFont loadCodePageFont(const std::string& directory) {
    const FontSource small = read(directory + "/" + SmallFontFile);
    const FontSource patch = read(directory + "/" + PatchFontFile);
    return assembleCodePageFont(small, patch, read(directory + "/" + TallFontFile));
}

CodePageFont codePageFont() {
    const std::string directory = fontDirectory();
    if (directory.empty()) return builtInCodePageFont();
    try {
        return loadCodePageFont(directory);
    } catch (const FontError& e) {
        throw FontError(e.what() + std::string(FolderHint));
    }
}

}  // namespace TextPixels
