// FFmpeg's log, kept; a container written into a pending file, stream by stream.
#include "recording/libav_output.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <sched.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace Recording::Libav {
namespace {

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

AVDictionary* dictionaryOf(const std::vector<std::pair<const char*, std::string>>& options) {
    AVDictionary* dictionary = nullptr;
    for (const auto& [name, value] : options) av_dict_set(&dictionary, name, value.c_str(), 0);
    return dictionary;
}

}  // namespace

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

// Measured on the show: x264 is no faster with more than 4 (the pictures are drawn on one thread meanwhile)
// and takes memory for each; libvpx on two cores is half again slower with four threads than with two.
int encoderThreads() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    return std::clamp(count, 1, 4);
}

Output::Output(PendingFile& file, const char* format) : file_(file) {
    quietLogs();
    takeLogError();
    const std::string url = "file:" + file_.temporaryPath();  // a ':' in the name is no protocol
    check(avformat_alloc_output_context2(&output_, nullptr, format, url.c_str()), "the container");
    packet_ = av_packet_alloc();
    if (!packet_) throw file_.failure("out of memory");
}

Output::~Output() {
    if (output_ && output_->pb) avio_closep(&output_->pb);
    for (Stream* s : streams_) {
        av_frame_free(&s->frame);
        avcodec_free_context(&s->codec);
        delete s;
    }
    av_packet_free(&packet_);
    avformat_free_context(output_);
}

Stream& Output::addStream(const char* name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) throw file_.failure(std::string("FFmpeg has no encoder ") + name);
    streams_.push_back(new Stream);
    Stream& s = *streams_.back();
    s.stream = avformat_new_stream(output_, nullptr);
    s.codec = avcodec_alloc_context3(codec);
    if (!s.stream || !s.codec) throw file_.failure("out of memory");
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return s;
}

void Output::openStream(Stream& s, std::vector<std::pair<const char*, std::string>> options, const char* what) {
    AVDictionary* dictionary = dictionaryOf(options);
    const int opened = avcodec_open2(s.codec, s.codec->codec, &dictionary);
    av_dict_free(&dictionary);
    check(opened, what);
    check(avcodec_parameters_from_context(s.stream->codecpar, s.codec), what);
    s.frame = av_frame_alloc();
    if (!s.frame) throw file_.failure("out of memory");
    AVCodecContext* c = s.codec;
    if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
        s.frame->format = c->pix_fmt;
        s.frame->width = c->width;
        s.frame->height = c->height;
    } else {
        s.frame->format = c->sample_fmt;
        s.frame->sample_rate = c->sample_rate;
        check(av_channel_layout_copy(&s.frame->ch_layout, &c->ch_layout), what);
        s.frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    }
    check(av_frame_get_buffer(s.frame, 0), what);
}

void Output::start(std::vector<std::pair<const char*, std::string>> options) {
    const std::string url = "file:" + file_.temporaryPath();
    check(avio_open(&output_->pb, url.c_str(), AVIO_FLAG_WRITE), "opening the file");
    AVDictionary* dictionary = dictionaryOf(options);
    const int written = avformat_write_header(output_, &dictionary);
    av_dict_free(&dictionary);
    check(written, "the file's header");
}

void Output::send(Stream& s, AVFrame* frame) {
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

void Output::finish() {
    for (Stream* s : streams_) send(*s, nullptr);
    check(av_write_trailer(output_), "the file's index");
    check(avio_closep(&output_->pb), "closing the file");
    file_.finish();
}

void Output::fail(const std::string& what, int code) {
    std::string why = errorText(code);
    const std::string logged = takeLogError();
    if (!logged.empty() && logged.find(why) == std::string::npos) why += " (" + what + ": " + logged + ")";
    throw file_.failure(why);
}

}  // namespace Recording::Libav
