// A video file as its writers see it: the kinds there are, what each is given before its first frame, and the
// frames it takes. The writers (video_writers.h) implement it; video_file.h chooses one by the file's name.
#pragma once

#include <span>

#include "recording/take.h"
#include "recording/video_picture.h"

namespace Recording {

enum class VideoKind { Y4m, Mp4, Matroska, WebM };

// What every video file is given before its first frame.
struct VideoSettings {
    Shape shape = Shape::Doubled;
    FrameRate rate = ShowRate;
    int sampleRate = 48000;        // of `sound`
    std::span<const float> sound;  // as long as the frames; stays valid until finish()
};

class VideoFile {
public:
    virtual ~VideoFile() = default;
    // The next frame, of the settings' shape. Throws OutputError.
    virtual void writeFrame(const YuvFrame& frame) = 0;
    // After the last frame: the rest of the sound, the file's index, and its name (PendingFile::commit).
    // Throws OutputError.
    virtual void finish() = 0;
};

}  // namespace Recording
