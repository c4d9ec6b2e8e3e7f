// A small PNG writer for RGB pictures: stills of the screen, icons, and pictures of what a failing test saw.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace TextPixels {

// The shape of a pixel, wide:tall; {0, 0} when the file says nothing of it (square, to every viewer).
struct PixelShape {
    std::uint32_t wide = 0, tall = 0;
};

// `rgb` (width*height*3 bytes, row-major) as the bytes of an 8-bit RGB PNG file, with a pHYs chunk giving
// the pixels' shape when `pixel` has one. Throws std::runtime_error when the sizes do not match or zlib
// fails.
std::vector<std::uint8_t> encodePng(int width, int height, std::span<const std::uint8_t> rgb, PixelShape pixel = {});

// encodePng, written to `path`. Throws std::runtime_error naming the path when the file cannot be written or
// the picture cannot be encoded.
void writePng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb);

}  // namespace TextPixels
