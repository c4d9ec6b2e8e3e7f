// Reading a PC screen font from a file: gzip'd, as the console fonts are installed, or plain.
#pragma once

#include <string>

#include "platform/pc/psf_font.h"

namespace Psf {

// Reads and parses a font file; gzip'd files are unpacked on the way (zlib reads plain files as they are).
// Throws Error naming the file.
Font readFile(const std::string& path);

}  // namespace Psf
