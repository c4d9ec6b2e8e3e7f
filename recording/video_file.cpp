// Choosing a video file's kind by its name, and what this build can write.
#include "recording/video_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "recording/video_writers.h"

#ifndef KEBABIA_HAVE_FFMPEG
#define KEBABIA_HAVE_FFMPEG 0
#endif

namespace Recording {
namespace {

struct Extension {
    const char* name;
    VideoKind kind;
};
constexpr std::array<Extension, 4> Extensions = {{
    {".y4m", VideoKind::Y4m},
    {".mp4", VideoKind::Mp4},
    {".mkv", VideoKind::Matroska},
    {".webm", VideoKind::WebM},
}};

}  // namespace

bool videoKindOf(const std::string& path, VideoKind& kind) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const Extension& e : Extensions) {
        if (extension == e.name) {
            kind = e.kind;
            return true;
        }
    }
    return false;
}

std::string videoExtensions() {
    std::string names;
    for (const Extension& e : Extensions) {
        if (e.kind != VideoKind::Y4m && !KEBABIA_HAVE_FFMPEG) continue;
        if (!names.empty()) names += ", ";
        names += e.name;
    }
    return names;
}

std::string videoProblem(VideoKind kind, int sampleRate) {
    if (kind == VideoKind::Y4m) return "";
#if KEBABIA_HAVE_FFMPEG
    return encodedVideoProblem(kind, sampleRate);
#else
    (void)sampleRate;
    return "this build was made without FFmpeg's libraries, and writes only .y4m videos";
#endif
}

std::unique_ptr<VideoFile> openVideoFile(VideoKind kind, std::unique_ptr<PendingFile> file,
                                         const VideoSettings& settings) {
    if (kind == VideoKind::Y4m) return openY4m(std::move(file), settings);
#if KEBABIA_HAVE_FFMPEG
    return openEncodedVideo(kind, std::move(file), settings);
#else
    throw file->failure(videoProblem(kind, settings.sampleRate));
#endif
}

}  // namespace Recording
