// A small PNG writer: RGB pictures (stills of the screen, icons, pictures of what a failing test saw) and the
// screen's 16-colour pictures with a palette (a terminal's frames).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/pc/palette.h"

namespace TextPixels {

// The shape of a pixel, wide:tall; {0, 0} when the file says nothing of it (square, to every viewer).
struct PixelShape {
    std::uint32_t wide = 0, tall = 0;
};

// `rgb` (width*height*3 bytes, row-major) as the bytes of an 8-bit RGB PNG file, with a pHYs chunk giving
// the pixels' shape when `pixel` has one. Throws std::runtime_error when the sizes do not match or zlib
// fails.
std::vector<std::uint8_t> encodePng(int width, int height, std::span<const std::uint8_t> rgb, PixelShape pixel = {});

// `indices` (width*height bytes, row-major, each 0..15) as the bytes of a PNG of 4 bits a dot with `palette`
// as its 16 entries; `width` even; rows unfiltered, packed by zlib at `level` (1-9).
// Throws std::runtime_error when the sizes do not match or zlib fails.
std::vector<std::uint8_t> encodeIndexedPng(int width, int height, std::span<const std::uint8_t> indices,
                                           const std::array<Pc::Rgb, 16>& palette, int level = 6);

// encodePng, written to `path`. Throws std::runtime_error naming the path when the file cannot be written or
// the picture cannot be encoded.
void writePng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb);

}  // namespace TextPixels
