// The writers behind openVideoFile: YUV4MPEG2 always, the encoded kinds, GIF and APNG when FFmpeg's
// libraries were there at build time, WebP when libwebp's were.
#pragma once

#include <memory>
#include <string>

#include "recording/pending_file.h"
#include "recording/video_output.h"

namespace Recording {

std::unique_ptr<VideoFile> openY4m(PendingFile& file, const VideoSettings& settings);

#if KEBABIA_HAVE_FFMPEG
// Why this FFmpeg cannot write `kind` with sound at `sampleRate` ("" when it can).
std::string encodedVideoProblem(VideoKind kind, int sampleRate);
std::unique_ptr<VideoFile> openEncodedVideo(VideoKind kind, PendingFile& file, const VideoSettings& settings);

// GIF and APNG. Why this FFmpeg cannot write `kind` ("" when it can).
std::string animatedPictureProblem(VideoKind kind);
std::unique_ptr<VideoFile> openAnimatedPicture(VideoKind kind, PendingFile& file, const VideoSettings& settings);
#endif

#if KEBABIA_HAVE_WEBP
std::unique_ptr<VideoFile> openWebP(PendingFile& file, const VideoSettings& settings);
#endif

}  // namespace Recording
