// The writers behind openVideoFile: YUV4MPEG2 always, the encoded kinds when FFmpeg's libraries were there
// at build time.
#pragma once

#include <memory>
#include <string>

#include "recording/pending_file.h"
#include "recording/video_output.h"

namespace Recording {

std::unique_ptr<VideoFile> openY4m(std::unique_ptr<PendingFile> file, const VideoSettings& settings);

#if KEBABIA_HAVE_FFMPEG
// Why this FFmpeg cannot write `kind` with sound at `sampleRate` ("" when it can).
std::string encodedVideoProblem(VideoKind kind, int sampleRate);
std::unique_ptr<VideoFile> openEncodedVideo(VideoKind kind, std::unique_ptr<PendingFile> file,
                                            const VideoSettings& settings);
#endif

}  // namespace Recording
