// The sound as a WAV file: 16-bit mono PCM.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "recording/pending_file.h"

namespace Recording {

// `samples` in [-1, 1], scaled to 16 bits and rounded as the synthesizer's own 16-bit output is, then
// `silence` samples of 0. Throws OutputError.
void writeWav(PendingFile& file, std::span<const float> samples, std::uint64_t silence, int sampleRate);

}  // namespace Recording
