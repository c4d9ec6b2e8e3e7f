// Video files of the show: the container chosen by the file's extension.
//
//   .y4m              YUV4MPEG2: the frames as they are, no sound, no library needed
//   .mp4, .mkv        H.264 and AAC sound, through FFmpeg's libraries
//   .webm             VP9 and Opus sound, through FFmpeg's libraries
//
// The last three exist in builds made with FFmpeg's development libraries at hand.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "recording/pending_file.h"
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

// The kind that `path`'s extension names (any case); false when it names no kind at all (whether this build
// writes it is videoProblem's question).
bool videoKindOf(const std::string& path, VideoKind& kind);
// The extensions this build writes, for messages: ".y4m, .mp4, .mkv, .webm".
std::string videoExtensions();
// Why a video of `kind` cannot be written with sound at `sampleRate` Hz by this build ("" when it can):
// checked before the run, so that nothing is done in vain.
std::string videoProblem(VideoKind kind, int sampleRate);

// Starts writing into `file`, which the video file owns from now on. Throws OutputError.
std::unique_ptr<VideoFile> openVideoFile(VideoKind kind, std::unique_ptr<PendingFile> file,
                                         const VideoSettings& settings);

}  // namespace Recording
