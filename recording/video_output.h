// A video file as its writers see it: the kinds there are, what each is given before its first frame, and the
// frames it takes. The writers (video_writers.h) implement it; video_file.h chooses one by the file's name.
#pragma once

#include <span>

#include "recording/take.h"
#include "recording/video_picture.h"

namespace Recording {

enum class VideoKind { Y4m, Mp4, Matroska, WebM, Gif, WebP, Apng };

// The kinds in Y'CbCr (the video shapes); the others are pictures in the dots' own 16 colours, exact, without
// sound (PictureShape).
constexpr bool inYcbcr(VideoKind kind) {
    return kind == VideoKind::Y4m || kind == VideoKind::Mp4 || kind == VideoKind::Matroska || kind == VideoKind::WebM;
}

// The encoded kinds' trade between size and fidelity (.mp4, .mkv, .webm); the others are exact whatever it
// says. Lossless: every frame decodes to the Y'CbCr written.
enum class Quality { Low, Normal, High, Lossless };

// What every video file is given before its first frame.
struct VideoSettings {
    Shape shape = Shape::Doubled;  // of the Y'CbCr kinds
    PictureShape picture;          // of the picture kinds
    Quality quality = Quality::Normal;
    FrameRate rate = ShowRate;
    int sampleRate = 48000;        // of `sound`
    std::span<const float> sound;  // as long as the frames; stays valid until finish()
};

class VideoFile {
public:
    virtual ~VideoFile() = default;
    // The next frame. Throws OutputError.
    virtual void writeFrame(const FramePicture& frame) = 0;
    // After the last frame: the rest of the sound, the file's index, and the data on the disk
    // (PendingFile::finish); the name is given later, with the run's other outputs. Throws OutputError.
    virtual void finish() = 0;
};

}  // namespace Recording
