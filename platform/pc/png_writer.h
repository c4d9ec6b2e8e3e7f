// A small PNG writer for RGB pictures: stills of the screen, icons, and pictures of what a failing test saw.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace TextPixels {

// Writes `rgb` (width*height*3 bytes, row-major) as an 8-bit RGB PNG at `path`. Throws std::runtime_error
// naming the path when the file cannot be written or the sizes do not match.
void writePng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb);

}  // namespace TextPixels
