// Demuxing and decoding every packet, in the order libavformat gives them.
#include "tests/support/video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// The callback form of decodeVideo does the work: it opens the container, sets up a decoder for
// the best video stream, then sends each video packet and drains the frames it yields before
// reading on. Sound packets are not decoded and only widen the sound's time span. The set form
// wraps this with a callback that copies the wanted frames. check turns negative libav results
// into exceptions, and the unique_ptr deleters release the libav objects on that path too.
void check(int result, const std::string& what) {
    if (result < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(result, text, sizeof text);
        throw std::runtime_error(what + ": " + text);
    }
}

}  // namespace

DecodedVideo decodeVideo(const std::string& path, const std::set<std::int64_t>& keep) {
    DecodedVideo kept;
    DecodedVideo out = decodeVideo(path, [&](std::int64_t k, const Recording::YuvFrame& frame) {
        // k counts frames from 0 in the order the decoder gives them. The assignment must copy,
        // since the frame passed in is overwritten by the next one.
        if (keep.count(k)) kept.frames[k] = frame;
    });
    // The callback form leaves its own frames empty, so nothing is lost by replacing them.
    out.frames = std::move(kept.frames);
    return out;
}

DecodedVideo decodeVideo(const std::string& path,
                         const std::function<void(std::int64_t, const Recording::YuvFrame&)>& each) {
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* input = nullptr;
    check(avformat_open_input(&input, path.c_str(), nullptr, nullptr), "opening " + path);
    // Takes ownership only after a successful open, as avformat_open_input frees the context
    // itself when it fails.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> inputOwner(
        input, [](AVFormatContext* c) { avformat_close_input(&c); });
    check(avformat_find_stream_info(input, nullptr), "reading " + path);
    const int v = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int a = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // Only video is required; a negative index for sound means there is none, and a is tested
    // before each use.
    check(v, "the video stream of " + path);

    DecodedVideo out;
    const AVStream* video = input->streams[v];
    const AVCodecParameters* parameters = video->codecpar;
    out.width = parameters->width;
    out.height = parameters->height;
    // A numerator of 0 means the codec parameters do not state the aspect, so the stream's value
    // is used instead.
    const AVRational aspect =
        parameters->sample_aspect_ratio.num ? parameters->sample_aspect_ratio : video->sample_aspect_ratio;
    out.aspectWidth = aspect.num;
    out.aspectHeight = aspect.den;
    out.limitedBt709 = parameters->color_range == AVCOL_RANGE_MPEG && parameters->color_space == AVCOL_SPC_BT709 &&
                       parameters->color_primaries == AVCOL_PRI_BT709 && parameters->color_trc == AVCOL_TRC_BT709;
    if (a >= 0) out.sampleRate = input->streams[a]->codecpar->sample_rate;

    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder) throw std::runtime_error(path + ": no decoder");
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(
        avcodec_alloc_context3(decoder), [](AVCodecContext* c) { avcodec_free_context(&c); });
    check(avcodec_parameters_to_context(context.get(), parameters), "the decoder");
    context->pkt_timebase = video->time_base;
    // 0 lets libavcodec choose the number of threads, so frames may come out several packets late.
    context->thread_count = 0;
    check(avcodec_open2(context.get(), decoder, nullptr), "opening the decoder");

    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    // In each stream's time base.
    std::int64_t videoStart = INT64_MAX, videoEnd = 0, soundStart = INT64_MAX, soundEnd = 0;
    Recording::YuvFrame planes;
    const auto receive = [&] {
        // A nonzero result ends the loop: normally the decoder wants another packet or, after the
        // flush, has no more frames.
        while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
            if (frame->format != AV_PIX_FMT_YUV420P) throw std::runtime_error(path + ": not 4:2:0");
            planes.width = frame->width;
            planes.height = frame->height;
            // A full-size luma plane and two chroma planes of half the width and height: 640 x 400
            // takes 256000 + 2 * 64000 = 384000 bytes. The dimensions must be even for the halves
            // to add up.
            planes.data.resize(std::size_t(planes.width) * planes.height * 3 / 2);
            std::uint8_t* to = planes.data.data();
            for (int p = 0; p < 3; ++p) {
                const int w = p ? planes.width / 2 : planes.width, h = p ? planes.height / 2 : planes.height;
                // Copied row by row because linesize may include padding beyond the visible width,
                // while planes.data is packed.
                for (int y = 0; y < h; ++y, to += w) std::memcpy(to, frame->data[p] + y * frame->linesize[p], w);
            }
            each(out.frameCount, planes);
            ++out.frameCount;
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(input, packet.get()) >= 0) {
        if (packet->stream_index == v) {
            // Packets come in decoding order, which can differ from display order, so the span
            // needs the minimum and maximum, not the first and last packet.
            videoStart = std::min(videoStart, packet->pts);
            videoEnd = std::max(videoEnd, packet->pts + packet->duration);
            check(avcodec_send_packet(context.get(), packet.get()), "decoding");
            receive();
        } else if (packet->stream_index == a) {
            soundStart = std::min(soundStart, packet->pts);
            soundEnd = std::max(soundEnd, packet->pts + packet->duration);
        }
        av_packet_unref(packet.get());
    }
    // A null packet starts the flush, without which frames still held back for reordering or by
    // threads would be missing from the count.
    check(avcodec_send_packet(context.get(), nullptr), "decoding");
    receive();
    // Each stream's span as its packets tell it (Matroska keeps no other but in tags).
    out.videoStart = double(videoStart) * av_q2d(video->time_base);
    // Multiplying by the time base gives seconds: with a base of 1/1000, an end of 1500 becomes
    // 1.5.
    out.videoEnd = double(videoEnd) * av_q2d(video->time_base);
    if (a >= 0) {
        out.soundStart = double(soundStart) * av_q2d(input->streams[a]->time_base);
        out.soundEnd = double(soundEnd) * av_q2d(input->streams[a]->time_base);
    }
    return out;
}
