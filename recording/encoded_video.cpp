// Encoded video with sound through FFmpeg's libraries: H.264 and AAC in MP4 or Matroska, VP9 and Opus in
// WebM.
//
// The encoders' settings for each quality are chosen by measuring the whole show (bench/recording): see
// encoderOptions.
extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>
#include <string>

#include "recording/libav_output.h"
#include "recording/video_writers.h"

namespace Recording {
namespace {

using Libav::Output;
using Libav::Stream;
using Options = std::vector<std::pair<const char*, std::string>>;

struct Codecs {
    const char* format;
    const char* video;
    const char* audio;
};

Codecs codecsOf(VideoKind kind) {
    switch (kind) {
    case VideoKind::Mp4: return {"mp4", "libx264", "aac"};
    case VideoKind::Matroska: return {"matroska", "libx264", "aac"};
    default: return {"webm", "libvpx-vp9", "libopus"};
    }
}

// The sample format an encoder takes mono floats in, or AV_SAMPLE_FMT_NONE.
AVSampleFormat floatFormatOf(const AVCodec* codec) {
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) return *f;
    return AV_SAMPLE_FMT_NONE;
}

bool takesRate(const AVCodec* codec, int rate) {
    if (!codec->supported_samplerates) return true;
    for (const int* r = codec->supported_samplerates; *r; ++r)
        if (*r == rate) return true;
    return false;
}

std::string ratesOf(const AVCodec* codec) {
    std::string list;
    for (const int* r = codec->supported_samplerates; r && *r; ++r)
        list += (list.empty() ? "" : ", ") + std::to_string(*r);
    return list;
}

// A key frame about every ten seconds: a player seeks to one within that, and each costs as much as a few
// dozen other frames of the plasma.
constexpr int KeyFrameSeconds = 10;

// The encoder's options for a quality, chosen by measuring the whole show on two cores
// (bench/recording/video_quality_bench). The picture is 16 colours of sharp-edged, often dithered dots:
//   H.264: x264's medium preset, tuned for fidelity (PSNR): its psychovisual tuning spends the bits on
//     what the eye would miss in a film and blurs the dots, and its faster presets cost a third more bytes
//     for the same PSNR. Constant quality 27 / 21 / 15 for low / normal / high; lossless at quantiser 0
//     with the fastest preset (the preset changes only the size there, and little).
//   VP9: libvpx's real-time mode, tuned for screen content, which halves the bytes of the same PSNR there;
//     'good' mode makes files half as large again, three times as slowly: low takes it. Lossless is VP9's
//     own lossless mode.
// 'normal' keeps the whole show under 30 MB at 45 dB or better in both.
Options encoderOptions(const char* name, Quality quality) {
    if (std::strcmp(name, "libx264") == 0) {
        const Options tuned = {{"preset", "medium"}, {"tune", "psnr"}};
        const auto with = [&tuned](const char* crf) {
            Options o = tuned;
            o.emplace_back("crf", crf);
            return o;
        };
        switch (quality) {
        case Quality::Low: return with("27");
        case Quality::Normal: return with("21");
        case Quality::High: return with("15");
        case Quality::Lossless: return {{"preset", "ultrafast"}, {"qp", "0"}};
        }
    }
    Options vp9 = {{"row-mt", "1"}, {"tile-columns", "2"}, {"b", "0"}};
    const auto add = [&vp9](Options more) {
        vp9.insert(vp9.end(), more.begin(), more.end());
        return vp9;
    };
    switch (quality) {
    case Quality::Low: return add({{"deadline", "good"}, {"cpu-used", "5"}, {"crf", "34"}});
    case Quality::Normal:
        return add({{"deadline", "realtime"}, {"cpu-used", "6"}, {"tune-content", "screen"}, {"crf", "24"}});
    case Quality::High:
        return add({{"deadline", "realtime"}, {"cpu-used", "6"}, {"tune-content", "screen"}, {"crf", "12"}});
    case Quality::Lossless: return add({{"deadline", "realtime"}, {"cpu-used", "8"}, {"lossless", "1"}});
    }
    return vp9;
}

class EncodedVideo final : public VideoFile {
public:
    EncodedVideo(VideoKind kind, PendingFile& file, const VideoSettings& settings)
        : settings_(settings), out_(file, codecsOf(kind).format) {
        const Codecs codecs = codecsOf(kind);
        openVideo(codecs.video);
        openSound(codecs.audio);
        Options options;
        // The index at the front, so that players can start before the whole file has come; the muxer
        // reopens the (temporary) file by its name to move it there.
        if (kind == VideoKind::Mp4) options.emplace_back("movflags", "+faststart");
        out_.start(options);
    }

    void writeFrame(const FramePicture& picture) override {
        const YuvFrame& frame = picture.yuv();
        AVFrame* f = video_->frame;
        out_.check(av_frame_make_writable(f), "a frame");
        const std::span<const std::uint8_t> planes[3] = {frame.y(), frame.cb(), frame.cr()};
        for (int p = 0; p < 3; ++p) {
            const int width = p == 0 ? frame.width : frame.width / 2, height = p == 0 ? frame.height : frame.height / 2;
            for (int y = 0; y < height; ++y)
                std::memcpy(f->data[p] + std::ptrdiff_t(y) * f->linesize[p], planes[p].data() + std::size_t(y) * width,
                            std::size_t(width));
        }
        f->pts = video_->next++;
        out_.send(*video_, f);
        // The sound as far as the end of this frame, so that the muxer has both streams at hand.
        const std::uint64_t end = std::uint64_t(video_->next) * settings_.rate.denominator *
                                  std::uint64_t(settings_.sampleRate) / settings_.rate.numerator;
        soundUpTo(std::min<std::uint64_t>(end, settings_.sound.size()));
    }

    void finish() override {
        soundUpTo(settings_.sound.size());
        out_.finish();
    }

private:
    void openVideo(const char* name) {
        video_ = &out_.addStream(name);
        AVCodecContext* c = video_->codec;
        const FrameSize size = frameSize(settings_.shape);
        c->width = size.width;
        c->height = size.height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        int num = 0, den = 0;
        av_reduce(&num, &den, std::int64_t(settings_.rate.numerator), std::int64_t(settings_.rate.denominator),
                  1 << 30);
        c->framerate = {num, den};
        c->time_base = {den, num};  // pts counts frames
        video_->stream->time_base = c->time_base;
        video_->stream->avg_frame_rate = c->framerate;
        c->sample_aspect_ratio = video_->stream->sample_aspect_ratio = {size.aspectWidth, size.aspectHeight};
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->chroma_sample_location = AVCHROMA_LOC_CENTER;
        c->gop_size = std::max(1, int(KeyFrameSeconds * settings_.rate.numerator / settings_.rate.denominator));
        c->thread_count = Libav::encoderThreads();
        out_.openStream(*video_, encoderOptions(name, settings_.quality), "the video encoder");
    }

    void openSound(const char* name) {
        sound_ = &out_.addStream(name);
        AVCodecContext* c = sound_->codec;
        c->sample_fmt = floatFormatOf(c->codec);
        c->sample_rate = settings_.sampleRate;
        c->ch_layout = AV_CHANNEL_LAYOUT_MONO;
        c->bit_rate = std::strcmp(name, "aac") == 0 ? 128000 : 96000;
        c->time_base = sound_->stream->time_base = {1, settings_.sampleRate};
        out_.openStream(*sound_, {}, "the sound encoder");
    }

    // Whole frames of sound up to sample `end`; the last, shorter one once `end` is the sound's end.
    void soundUpTo(std::uint64_t end) {
        const std::int64_t frameSize = sound_->codec->frame_size > 0 ? sound_->codec->frame_size : 1024;
        const std::int64_t total = std::int64_t(settings_.sound.size());
        while (sound_->next < std::int64_t(end) &&
               (sound_->next + frameSize <= std::int64_t(end) || std::int64_t(end) == total)) {
            AVFrame* f = sound_->frame;
            out_.check(av_frame_make_writable(f), "a sound frame");
            const std::int64_t count = std::min(frameSize, total - sound_->next);
            f->nb_samples = int(count);
            std::memcpy(f->data[0], settings_.sound.data() + sound_->next, std::size_t(count) * sizeof(float));
            f->pts = sound_->next;
            sound_->next += count;
            out_.send(*sound_, f);
        }
    }

    VideoSettings settings_;
    Output out_;
    Stream* video_ = nullptr;
    Stream* sound_ = nullptr;
};

}  // namespace

std::string encodedVideoProblem(VideoKind kind, int sampleRate) {
    Libav::quietLogs();
    const Codecs codecs = codecsOf(kind);
    if (!av_guess_format(codecs.format, nullptr, nullptr))
        return std::string("this build's FFmpeg does not write ") + codecs.format + " files";
    if (!avcodec_find_encoder_by_name(codecs.video))
        return std::string("this build's FFmpeg has no ") + codecs.video + " encoder";
    const AVCodec* audio = avcodec_find_encoder_by_name(codecs.audio);
    if (!audio) return std::string("this build's FFmpeg has no ") + codecs.audio + " encoder";
    if (floatFormatOf(audio) == AV_SAMPLE_FMT_NONE)
        return std::string("the ") + codecs.audio + " encoder takes no float samples";
    if (!takesRate(audio, sampleRate))
        return "its sound (" + std::string(codecs.audio) + ") cannot be at " + std::to_string(sampleRate) +
               " Hz, only at " + ratesOf(audio);
    return "";
}

std::unique_ptr<VideoFile> openEncodedVideo(VideoKind kind, PendingFile& file, const VideoSettings& settings) {
    return std::make_unique<EncodedVideo>(kind, file, settings);
}

}  // namespace Recording
