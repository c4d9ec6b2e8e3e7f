// Animated GIF and APNG through FFmpeg's libraries, each frame the dots in the palette's 16 colours, exactly.
// (WebP is written through libwebp itself: webp_file.cpp.)
//
// A frame that shows what the one before it showed is not written: the one before is shown longer. Frame
// times are each frame's absolute time rounded to the format's unit, so that the delays between them, the
// differences of those, never drift from the show: hundredths of a second for GIF (5 or 6 at the show's
// rate), milliseconds for APNG, as for WebP (its delays are 16-bit fractions, and the show's frame length,
// 15360/298295 s, is none of them: rounded absolute times are what keeps its pace there too).
extern "C" {
#include <libavutil/opt.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "recording/libav_output.h"
#include "recording/video_writers.h"

namespace Recording {
namespace {

struct Formats {
    const char* muxer;
    const char* encoder;
    int unitsPerSecond;  // of the frame times
};

Formats formatsOf(VideoKind kind) {
    switch (kind) {
    case VideoKind::Gif: return {"gif", "gif", 100};
    default: return {"apng", "apng", 1000};
    }
}

class AnimatedPicture final : public VideoFile {
public:
    AnimatedPicture(VideoKind kind, PendingFile& file, const VideoSettings& settings)
        : kind_(kind), formats_(formatsOf(kind)), settings_(settings), out_(file, formats_.muxer) {
        stream_ = &out_.addStream(formats_.encoder);
        AVCodecContext* c = stream_->codec;
        const FrameSize size = pictureSize(settings_.picture);
        c->width = size.width;
        c->height = size.height;
        c->pix_fmt = AV_PIX_FMT_PAL8;
        c->time_base = stream_->stream->time_base = {1, formats_.unitsPerSecond};
        out_.openStream(*stream_, {}, "the encoder");
        // Played over and over, as such pictures are on a page.
        out_.start({{kind == VideoKind::Apng ? "plays" : "loop", "0"}});
    }

    void writeFrame(const FramePicture& picture) override {
        const std::int64_t time = timeOf(frames_++);
        paletteIndices(picture.dots(), settings_.picture, indices_);
        if (written_ && indices_ == previous_) return;  // the frame before it is shown longer
        if (written_ && time <= lastTime_) return;      // too close to it for the format's unit
        AVFrame* f = stream_->frame;
        out_.check(av_frame_make_writable(f), "a frame");
        for (int y = 0; y < f->height; ++y)
            std::memcpy(f->data[0] + std::ptrdiff_t(y) * f->linesize[0], indices_.data() + std::size_t(y) * f->width,
                        std::size_t(f->width));
        // The palette: 256 entries of 0xAARRGGBB, the 16 colours and then the 16 again; no entry is
        // transparent.
        auto* palette = reinterpret_cast<std::uint32_t*>(f->data[1]);
        for (int i = 0; i < 256; ++i) palette[i] = 0xFF000000u | Pc::Palette[std::size_t(i % 16)].packed();
        f->pts = time;
        out_.send(*stream_, f);
        previous_.swap(indices_);
        written_ = true;
        lastTime_ = time;
    }

    void finish() override {
        // The last frame lasts until the end of the recording's last frame.
        const std::int64_t last = timeOf(frames_) - lastTime_;
        if (kind_ == VideoKind::Gif)
            out_.check(av_opt_set_int(out_.context()->priv_data, "final_delay", last, 0), "the last frame's time");
        if (kind_ == VideoKind::Apng)
            out_.check(av_opt_set_q(out_.context()->priv_data, "final_delay", {int(last), formats_.unitsPerSecond}, 0),
                       "the last frame's time");
        out_.finish();
    }

private:
    // Frame k's time in the format's units: k frame lengths, rounded to the nearest unit.
    std::int64_t timeOf(std::uint64_t k) const {
        const std::uint64_t scaled = k * settings_.rate.denominator * std::uint64_t(formats_.unitsPerSecond);
        return std::int64_t((2 * scaled + settings_.rate.numerator) / (2 * settings_.rate.numerator));
    }

    VideoKind kind_;
    Formats formats_;
    VideoSettings settings_;
    Libav::Output out_;
    Libav::Stream* stream_ = nullptr;
    std::uint64_t frames_ = 0;  // frames given so far
    bool written_ = false;      // a frame has gone to the encoder
    std::int64_t lastTime_ = 0;
    std::vector<std::uint8_t> indices_, previous_;
};

}  // namespace

std::string animatedPictureProblem(VideoKind kind) {
    Libav::quietLogs();
    const Formats formats = formatsOf(kind);
    if (!av_guess_format(formats.muxer, nullptr, nullptr))
        return std::string("this build's FFmpeg does not write ") + formats.muxer + " files";
    if (!avcodec_find_encoder_by_name(formats.encoder))
        return std::string("this build's FFmpeg has no ") + formats.encoder + " encoder";
    return "";
}

std::unique_ptr<VideoFile> openAnimatedPicture(VideoKind kind, PendingFile& file, const VideoSettings& settings) {
    return std::make_unique<AnimatedPicture>(kind, file, settings);
}

}  // namespace Recording
