// PNG encoding with zlib: one IHDR, a PLTE for the palette pictures, a pHYs when the pixels are not square,
// one IDAT, IEND.
#include "platform/pc/png_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace TextPixels {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data) {
    put32(out, std::uint32_t(data.size()));
    const std::size_t crcStart = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, std::uint32_t(crc32(0, out.data() + crcStart, uInt(out.size() - crcStart))));
}

std::vector<std::uint8_t> deflate(const std::vector<std::uint8_t>& raw, int level) {
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), level) != Z_OK)
        throw std::runtime_error("zlib could not compress the picture");
    packed.resize(packedSize);
    return packed;
}

std::vector<std::uint8_t> pngFile(int width, int height, std::uint8_t bitDepth, std::uint8_t colourType,
                                  const std::vector<std::uint8_t>* palette, PixelShape pixel,
                                  const std::vector<std::uint8_t>& packed) {
    std::vector<std::uint8_t> header;
    put32(header, std::uint32_t(width));
    put32(header, std::uint32_t(height));
    header.insert(header.end(), {bitDepth, colourType, 0, 0, 0});  // deflate, adaptive filters, no interlace

    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(file, "IHDR", header);
    if (palette) chunk(file, "PLTE", *palette);
    if (pixel.wide && pixel.tall) {
        // Pixels per unit across, then down, unit 0 (the shape alone): a pixel w wide and t tall is t
        // pixels per unit across for every w down.
        std::vector<std::uint8_t> physical;
        put32(physical, pixel.tall);
        put32(physical, pixel.wide);
        physical.push_back(0);
        chunk(file, "pHYs", physical);
    }
    chunk(file, "IDAT", packed);
    chunk(file, "IEND", {});
    return file;
}

}  // namespace

std::vector<std::uint8_t> encodePng(int width, int height, std::span<const std::uint8_t> rgb, PixelShape pixel) {
    if (width <= 0 || height <= 0 || rgb.size() != std::size_t(width) * height * 3)
        throw std::runtime_error(std::to_string(rgb.size()) + " bytes are not a " + std::to_string(width) + " x " +
                                 std::to_string(height) + " RGB picture");
    // Filter type 0 (none) on every row: the pictures are small and this keeps the writer obviously right.
    std::vector<std::uint8_t> raw;
    raw.reserve(std::size_t(height) * (width * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto row = rgb.subspan(std::size_t(y) * width * 3, std::size_t(width) * 3);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    return pngFile(width, height, 8, 2, nullptr, pixel, deflate(raw, 6));  // 8 bits, RGB
}

std::vector<std::uint8_t> encodeIndexedPng(int width, int height, std::span<const std::uint8_t> indices,
                                           const std::array<Pc::Rgb, 16>& palette, int level) {
    if (width <= 0 || height <= 0 || width % 2 != 0 || indices.size() != std::size_t(width) * height)
        throw std::runtime_error(std::to_string(indices.size()) + " dots are not a " + std::to_string(width) + " x " +
                                 std::to_string(height) + " picture of an even width");
    const std::size_t rowBytes = std::size_t(width) / 2;
    std::vector<std::uint8_t> raw(std::size_t(height) * (rowBytes + 1));
    // Filter 0 (none) on every row: tried on the show's frames, "up" where it leaves more zeros packs them
    // 60-75% larger, the glyphs' dot rows repeating in deflate's window anyway.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* dots = indices.data() + std::size_t(y) * width;
        std::uint8_t* out = raw.data() + std::size_t(y) * (rowBytes + 1);
        out[0] = 0;
        for (std::size_t i = 0; i < rowBytes; ++i)
            out[1 + i] = std::uint8_t((dots[2 * i] & 15) << 4 | (dots[2 * i + 1] & 15));
    }
    std::vector<std::uint8_t> entries;
    for (const Pc::Rgb c : palette) entries.insert(entries.end(), {c.r, c.g, c.b});
    return pngFile(width, height, 4, 3, &entries, {}, deflate(raw, level));  // 4 bits, palette
}

void writePng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb) {
    std::vector<std::uint8_t> file;
    try {
        file = encodePng(width, height, rgb);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    out.close();
    if (!out) throw std::runtime_error(path + ": cannot write (" + std::strerror(errno) + ")");
}

}  // namespace TextPixels
