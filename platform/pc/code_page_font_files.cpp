// Loading code page 437 from the console font files.
#include <cstdlib>

#include "platform/pc/code_page_font.h"
#include "platform/pc/psf_file.h"

namespace TextPixels {
namespace {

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
    return dir && *dir ? dir : SystemFontDirectory;
}

CodePageFont loadCodePageFont(const std::string& directory) {
    const FontSource small = read(directory + "/" + SmallFontFile);
    const FontSource patch = read(directory + "/" + PatchFontFile);
    return assembleCodePageFont(small, patch, read(directory + "/" + TallFontFile));
}

}  // namespace TextPixels
