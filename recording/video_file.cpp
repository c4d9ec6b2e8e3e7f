// Choosing a video file's kind by its name, and what this build can write.
#include "recording/video_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "recording/video_writers.h"

#ifndef KEBABIA_HAVE_FFMPEG
// Without a definition from the build the macro is 0, so that it can stand in ordinary expressions
// (videoExtensions, videoProblem) as well as in #if.
#define KEBABIA_HAVE_FFMPEG 0
#endif
#ifndef KEBABIA_HAVE_WEBP
#define KEBABIA_HAVE_WEBP 0
#endif

namespace Recording {
namespace {

struct Extension {
    const char* name;
    VideoKind kind;
};
// Names are lower case with their dot, because videoKindOf compares them with a lowered extension.
// Their order is the order videoExtensions lists them in.
constexpr std::array<Extension, 8> Extensions = {{
    {".y4m", VideoKind::Y4m},
    {".mp4", VideoKind::Mp4},
    {".mkv", VideoKind::Matroska},
    {".webm", VideoKind::WebM},
    {".gif", VideoKind::Gif},
    {".webp", VideoKind::WebP},
    {".apng", VideoKind::Apng},
    {".png", VideoKind::Apng},
}};

}  // namespace

bool videoKindOf(const std::string& path, VideoKind& kind) {
    // Only the part from the last dot counts: "a.gif.MP4" gives ".mp4". A name that is nothing but
    // ".gif" has no extension, matches nothing and leaves `kind` untouched.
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
        // WebP hangs on libwebp alone, the rest except Y4m on FFmpeg. With libwebp but no FFmpeg
        // the list is ".y4m, .webp".
        if (e.kind == VideoKind::WebP ? !KEBABIA_HAVE_WEBP : e.kind != VideoKind::Y4m && !KEBABIA_HAVE_FFMPEG) continue;
        if (!names.empty()) names += ", ";
        names += e.name;
    }
    return names;
}

std::string videoProblem(VideoKind kind, int sampleRate, FrameRate rate) {
    if (kind == VideoKind::Y4m) return "";
    // Compared by cross-multiplying, so that no fraction is rounded: 50/1 passes, while 60000/1001
    // is refused because 60000 > 50050.
    if (!inYcbcr(kind) && rate.numerator > PictureKindsHighestFps * rate.denominator)
        return "its frames would be too short for players to keep their pace (this kind takes --fps up to " +
               std::to_string(PictureKindsHighestFps) + ")";
    if (kind == VideoKind::WebP)
        return KEBABIA_HAVE_WEBP ? "" : "this build was made without libwebp's development files, and writes no WebP";
#if KEBABIA_HAVE_FFMPEG
    return inYcbcr(kind) ? encodedVideoProblem(kind, sampleRate) : animatedPictureProblem(kind);
#else
    (void)sampleRate;
    return "this build was made without FFmpeg's libraries, and writes only .y4m videos" +
           std::string(KEBABIA_HAVE_WEBP ? " and .webp pictures" : "");
#endif
}

std::unique_ptr<VideoFile> openVideoFile(VideoKind kind, PendingFile& file, const VideoSettings& settings) {
    if (kind == VideoKind::Y4m) return openY4m(file, settings);
#if KEBABIA_HAVE_WEBP
    if (kind == VideoKind::WebP) return openWebP(file, settings);
#endif
#if KEBABIA_HAVE_FFMPEG
    // WebP is kept out of this branch, so that a build with FFmpeg but no libwebp reaches the
    // throw below.
    if (kind != VideoKind::WebP) return inYcbcr(kind) ? openEncodedVideo(kind, file, settings) : openAnimatedPicture(kind, file, settings);
#endif
    // Only kinds without a writer in this build get here, and for those videoProblem's answer is
    // never empty.
    throw file.failure(videoProblem(kind, settings.sampleRate, settings.rate));
}

}  // namespace Recording
