// Reading an encoded video back with FFmpeg's libraries, for the tests: its streams' facts and the frames
// asked for, as Y'CbCr 4:2:0.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "recording/video_picture.h"

struct DecodedVideo {
    int width = 0, height = 0;
    int aspectWidth = 0, aspectHeight = 0;  // the pixel's shape as the file records it
    bool limitedBt709 = false;              // range, matrix, primaries and transfer all signalled
    std::int64_t frameCount = 0;            // frames decoded
    // Where each stream's first packet starts and its last ends, in seconds (a container may start both a
    // little after 0, to keep the sound's priming samples from negative times).
    double videoStart = 0, videoEnd = 0, soundStart = 0, soundEnd = 0;
    int sampleRate = 0;
    std::map<std::int64_t, Recording::YuvFrame> frames;  // the ones asked for, by number from 0
};

// Throws std::runtime_error when the file cannot be read.
DecodedVideo decodeVideo(const std::string& path, const std::set<std::int64_t>& keep);

// The same, handing every frame decoded to `each` (its number from 0, and its planes) instead of keeping
// any: for a whole show.
DecodedVideo decodeVideo(const std::string& path,
                         const std::function<void(std::int64_t, const Recording::YuvFrame&)>& each);
