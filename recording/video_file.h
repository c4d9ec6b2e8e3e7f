// Video files of the show: the container chosen by the file's extension.
//
//   .y4m              YUV4MPEG2: the frames as they are, no sound, no library needed
//   .mp4, .mkv        H.264 and AAC sound, through FFmpeg's libraries
//   .webm             VP9 and Opus sound, through FFmpeg's libraries
//   .gif              GIF: the 16 colours, exact, no sound, through FFmpeg's libraries
//   .webp             animated WebP, lossless, no sound, through FFmpeg's libraries (and libwebp)
//   .apng, .png       animated PNG with the 16-colour palette, no sound, through FFmpeg's libraries
//
// All but the first exist in builds made with FFmpeg's development libraries at hand.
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
// The extensions this build writes, for messages: ".y4m, .mp4, .mkv, .webm, ...".
std::string videoExtensions();
// Why a video of `kind` cannot be written by this build with sound at `sampleRate` Hz and `rate` frames a
// second ("" when it can): checked before the run, so that nothing is done in vain.
std::string videoProblem(VideoKind kind, int sampleRate, FrameRate rate);

// The most frames a second the picture kinds take: GIF's frame times are whole hundredths of a second, and
// browsers slow down frames shorter than two hundredths (Chromium shows them for a tenth).
inline constexpr int PictureKindsHighestFps = 50;

// Starts writing into `file`, which must outlive the video file. Throws OutputError.
std::unique_ptr<VideoFile> openVideoFile(VideoKind kind, PendingFile& file, const VideoSettings& settings);

}  // namespace Recording
