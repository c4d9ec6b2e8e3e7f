// Encoded video with sound through FFmpeg's libraries: H.264 and AAC in MP4 or Matroska, VP9 and Opus in
// WebM.
//
// The settings keep text crisp at several times real time on two cores: x264's fastest preset at a constant
// quality of 10, with the colour planes' quantiser 6 steps finer (the colours of the cells' edges are what
// suffer first), a key frame every two seconds. libav* write nothing on the terminal: their messages are
// kept, and the last error joins the message of a failed write.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <sched.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "recording/video_writers.h"

namespace Recording {
namespace {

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

// FFmpeg's log goes to one callback for the whole process, with no context of ours: its last error is
// kept here, process-wide as the callback is.
std::mutex logLock;
std::string lastLogError;

void keepLog(void*, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_ERROR) return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::lock_guard guard(logLock);
    lastLogError = text;
}

void quietLogs() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback(keepLog);
    });
}

std::string takeLogError() {
    std::lock_guard guard(logLock);
    std::string text;
    text.swap(lastLogError);
    return text;
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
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

// Threads for an encoder: one a core this process may run on, at most 4. Measured on the show: x264 is no
// faster with more (the pictures are drawn on one thread meanwhile) and takes memory for each; libvpx on two
// cores is half again slower with four threads than with two.
int encoderThreads() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    return std::clamp(count, 1, 4);
}

struct Stream {
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    std::int64_t next = 0;  // pts of the next frame, in the codec's time base
};

// What libav* hand out, given back in the end however it came (a constructor that throws included).
struct Libav {
    AVFormatContext* output = nullptr;
    AVPacket* packet = nullptr;
    Stream video, sound;

    Libav() = default;
    Libav(const Libav&) = delete;
    Libav& operator=(const Libav&) = delete;
    ~Libav() {
        if (output && output->pb) avio_closep(&output->pb);
        for (Stream* s : {&video, &sound}) {
            av_frame_free(&s->frame);
            avcodec_free_context(&s->codec);
        }
        av_packet_free(&packet);
        avformat_free_context(output);
    }
};

class EncodedVideo final : public VideoFile {
public:
    EncodedVideo(VideoKind kind, std::unique_ptr<PendingFile> file, const VideoSettings& settings)
        : file_(std::move(file)), settings_(settings) {
        quietLogs();
        takeLogError();
        const Codecs codecs = codecsOf(kind);
        const std::string url = "file:" + file_->temporaryPath();  // a ':' in the name is no protocol
        check(avformat_alloc_output_context2(&output_, nullptr, codecs.format, url.c_str()), "the container");
        packet_ = av_packet_alloc();
        if (!packet_) throw file_->failure("out of memory");
        openVideo(codecs.video);
        openSound(codecs.audio);
        check(avio_open(&output_->pb, url.c_str(), AVIO_FLAG_WRITE), "opening the file");
        AVDictionary* options = nullptr;
        // The index at the front, so that players can start before the whole file has come; the muxer
        // reopens the (temporary) file by its name to move it there.
        if (kind == VideoKind::Mp4) av_dict_set(&options, "movflags", "+faststart", 0);
        const int written = avformat_write_header(output_, &options);
        av_dict_free(&options);
        check(written, "the file's header");
    }

    void writeFrame(const YuvFrame& frame) override {
        AVFrame* f = video_.frame;
        check(av_frame_make_writable(f), "a frame");
        const std::span<const std::uint8_t> planes[3] = {frame.y(), frame.cb(), frame.cr()};
        for (int p = 0; p < 3; ++p) {
            const int width = p == 0 ? frame.width : frame.width / 2, height = p == 0 ? frame.height : frame.height / 2;
            for (int y = 0; y < height; ++y)
                std::memcpy(f->data[p] + std::ptrdiff_t(y) * f->linesize[p], planes[p].data() + std::size_t(y) * width,
                            std::size_t(width));
        }
        f->pts = video_.next++;
        send(video_, f);
        // The sound as far as the end of this frame, so that the muxer has both streams at hand.
        const std::uint64_t end = std::uint64_t(video_.next) * settings_.rate.denominator *
                                  std::uint64_t(settings_.sampleRate) / settings_.rate.numerator;
        soundUpTo(std::min<std::uint64_t>(end, settings_.sound.size()));
    }

    void finish() override {
        soundUpTo(settings_.sound.size());
        send(video_, nullptr);
        send(sound_, nullptr);
        check(av_write_trailer(output_), "the file's index");
        check(avio_closep(&output_->pb), "closing the file");
        file_->commit();
    }

private:
    [[noreturn]] void fail(const std::string& what, int code) {
        std::string why = errorText(code);
        const std::string logged = takeLogError();
        if (!logged.empty() && logged.find(why) == std::string::npos) why += " (" + what + ": " + logged + ")";
        throw file_->failure(why);
    }
    void check(int result, const char* what) {
        if (result < 0) fail(what, result);
    }

    // A stream in the file for encoder `name`, and the encoder's context, to be set up and opened.
    const AVCodec* addStream(Stream& s, const char* name) {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec) throw file_->failure(std::string("FFmpeg has no encoder ") + name);
        s.stream = avformat_new_stream(output_, nullptr);
        s.codec = avcodec_alloc_context3(codec);
        if (!s.stream || !s.codec) throw file_->failure("out of memory");
        if (output_->oformat->flags & AVFMT_GLOBALHEADER) s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        return codec;
    }

    void openVideo(const char* name) {
        const AVCodec* codec = addStream(video_, name);
        AVCodecContext* c = video_.codec;
        const FrameSize size = frameSize(settings_.shape);
        c->width = size.width;
        c->height = size.height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        int num = 0, den = 0;
        av_reduce(&num, &den, std::int64_t(settings_.rate.numerator), std::int64_t(settings_.rate.denominator),
                  1 << 30);
        c->framerate = {num, den};
        c->time_base = {den, num};  // pts counts frames
        video_.stream->time_base = c->time_base;
        video_.stream->avg_frame_rate = c->framerate;
        c->sample_aspect_ratio = video_.stream->sample_aspect_ratio = {size.aspectWidth, size.aspectHeight};
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->chroma_sample_location = AVCHROMA_LOC_CENTER;
        c->gop_size = std::max(1, int(2 * settings_.rate.numerator / settings_.rate.denominator));
        c->thread_count = encoderThreads();
        AVDictionary* options = nullptr;
        if (std::strcmp(name, "libx264") == 0) {
            av_dict_set(&options, "preset", "ultrafast", 0);
            av_dict_set(&options, "crf", "10", 0);
            av_dict_set(&options, "x264-params", "chroma-qp-offset=-6", 0);
        } else {
            av_dict_set(&options, "deadline", "realtime", 0);
            av_dict_set(&options, "cpu-used", "8", 0);
            av_dict_set(&options, "row-mt", "1", 0);
            av_dict_set(&options, "tile-columns", "2", 0);
            av_dict_set(&options, "crf", "10", 0);
            av_dict_set(&options, "b", "0", 0);  // constant quality alone
        }
        const int opened = avcodec_open2(c, codec, &options);
        av_dict_free(&options);
        check(opened, "the video encoder");
        check(avcodec_parameters_from_context(video_.stream->codecpar, c), "the video stream");
        video_.frame = av_frame_alloc();
        if (!video_.frame) throw file_->failure("out of memory");
        video_.frame->format = c->pix_fmt;
        video_.frame->width = c->width;
        video_.frame->height = c->height;
        check(av_frame_get_buffer(video_.frame, 0), "a frame");
    }

    void openSound(const char* name) {
        const AVCodec* codec = addStream(sound_, name);
        AVCodecContext* c = sound_.codec;
        c->sample_fmt = floatFormatOf(codec);
        c->sample_rate = settings_.sampleRate;
        c->ch_layout = AV_CHANNEL_LAYOUT_MONO;
        c->bit_rate = std::strcmp(name, "aac") == 0 ? 128000 : 96000;
        c->time_base = sound_.stream->time_base = {1, settings_.sampleRate};
        check(avcodec_open2(c, codec, nullptr), "the sound encoder");
        check(avcodec_parameters_from_context(sound_.stream->codecpar, c), "the sound stream");
        sound_.frame = av_frame_alloc();
        if (!sound_.frame) throw file_->failure("out of memory");
        sound_.frame->format = c->sample_fmt;
        sound_.frame->sample_rate = c->sample_rate;
        check(av_channel_layout_copy(&sound_.frame->ch_layout, &c->ch_layout), "the sound's channels");
        sound_.frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
        check(av_frame_get_buffer(sound_.frame, 0), "a sound frame");
    }

    // Whole frames of sound up to sample `end`; the last, shorter one once `end` is the sound's end.
    void soundUpTo(std::uint64_t end) {
        const std::int64_t frameSize = sound_.codec->frame_size > 0 ? sound_.codec->frame_size : 1024;
        const std::int64_t total = std::int64_t(settings_.sound.size());
        while (sound_.next < std::int64_t(end) &&
               (sound_.next + frameSize <= std::int64_t(end) || std::int64_t(end) == total)) {
            AVFrame* f = sound_.frame;
            check(av_frame_make_writable(f), "a sound frame");
            const std::int64_t count = std::min(frameSize, total - sound_.next);
            f->nb_samples = int(count);
            std::memcpy(f->data[0], settings_.sound.data() + sound_.next, std::size_t(count) * sizeof(float));
            f->pts = sound_.next;
            sound_.next += count;
            send(sound_, f);
        }
    }

    // One frame into its encoder (nullptr: the end), and every packet that comes out into the file.
    void send(Stream& s, AVFrame* frame) {
        check(avcodec_send_frame(s.codec, frame), "encoding");
        for (;;) {
            const int received = avcodec_receive_packet(s.codec, packet_);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
            check(received, "encoding");
            av_packet_rescale_ts(packet_, s.codec->time_base, s.stream->time_base);
            packet_->stream_index = s.stream->index;
            // A write error (a full disk) comes back here, from the next write after it happened.
            check(av_interleaved_write_frame(output_, packet_), "writing");
        }
    }

    std::unique_ptr<PendingFile> file_;  // given up when the writer goes before finish()
    VideoSettings settings_;
    Libav av_;  // freed before the file is
    AVFormatContext*& output_ = av_.output;
    AVPacket*& packet_ = av_.packet;
    Stream& video_ = av_.video;
    Stream& sound_ = av_.sound;
};

}  // namespace

std::string encodedVideoProblem(VideoKind kind, int sampleRate) {
    quietLogs();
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

std::unique_ptr<VideoFile> openEncodedVideo(VideoKind kind, std::unique_ptr<PendingFile> file,
                                            const VideoSettings& settings) {
    return std::make_unique<EncodedVideo>(kind, std::move(file), settings);
}

}  // namespace Recording
