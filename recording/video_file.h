// Video files of the show: the container chosen by the file's extension.
//
//   .y4m              YUV4MPEG2: the frames as they are, no sound, no library needed
//   .mp4, .mkv        H.264 and AAC sound, through FFmpeg's libraries
//   .webm             VP9 and Opus sound, through FFmpeg's libraries
//
// The last three exist in builds made with FFmpeg's development libraries at hand.
// What a video file is given and takes, whichever its kind: video_output.h.
#pragma once

#include <memory>
#include <string>

#include "recording/pending_file.h"
#include "recording/video_output.h"

namespace Recording {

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
