// RIFF/WAVE: a 44-byte header (RIFF, fmt of PCM, data) and the samples, little-endian.
#include "recording/wav_file.h"

#include <string>

#include "platform/pc/square_synth.h"

namespace Recording {
namespace {

// Low byte first, and bits above 16 are dropped: 0x1234 goes out as 34 12.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
// The array type admits only four-character names, and the terminating null is left out.
void tag(std::vector<std::uint8_t>& out, const char (&name)[5]) { out.insert(out.end(), name, name + 4); }

}  // namespace

void writeWav(PendingFile& file, std::span<const float> samples, std::uint64_t silence, int sampleRate) {
    const std::uint64_t count = samples.size() + silence;
    const std::uint64_t dataBytes = count * 2;
    // The RIFF size, 36 header bytes after that field plus the data, must fit 32 bits, so at most
    // 2147483629 samples pass. Checked before the buffer is reserved and the sizes are narrowed.
    if (dataBytes + 36 > 0xFFFFFFFFu) throw file.failure("the sound is too long for a WAV file");
    std::vector<std::uint8_t> out;
    out.reserve(44 + std::size_t(dataBytes));
    tag(out, "RIFF");
    put32(out, std::uint32_t(36 + dataBytes));
    tag(out, "WAVE");
    tag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, std::uint32_t(sampleRate));
    put32(out, std::uint32_t(sampleRate) * 2);  // bytes a second
    put16(out, 2);                              // bytes a frame
    put16(out, 16);                             // bits a sample
    tag(out, "data");
    put32(out, std::uint32_t(dataBytes));
    // The cast keeps a negative sample's two's complement bits: -2 becomes 0xFFFE, written FE FF.
    for (const float s : samples) put16(out, std::uint16_t(Audio::toPcm16(s)));
    out.resize(out.size() + std::size_t(silence) * 2, 0);
    // Header and samples go out in one write; finishing the file is left to the caller.
    file.write(out);
}

}  // namespace Recording
