// Animated WebP through libwebp's animation encoder: every frame lossless, the dots in the palette's 16
// colours; frames that show what the one before showed are merged into it.
//
// The frames' times are their absolute times in whole milliseconds (WebP's unit), rounded, so that the
// delays between them never drift from the show; the last lasts until the end of the recording's last frame.
// The encoder keeps the frames it has packed until the end, when the file is assembled and written.
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>
#include <vector>

#include "recording/video_writers.h"

namespace Recording {
namespace {

class WebPFile final : public VideoFile {
public:
    WebPFile(PendingFile& file, const VideoSettings& settings) : file_(file), settings_(settings) {
        const FrameSize size = pictureSize(settings.picture);
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options)) throw file_.failure("libwebp does not match its headers");
        options.anim_params.loop_count = 0;  // played over and over, as such pictures are on a page
        options.allow_mixed = 0;             // lossless only
        encoder_.reset(WebPAnimEncoderNew(size.width, size.height, &options));
        if (!encoder_ || !WebPConfigInit(&config_) || !WebPPictureInit(&picture_))
            throw file_.failure("libwebp could not start an animation");
        config_.lossless = 1;
        config_.exact = 1;
        picture_.width = size.width;
        picture_.height = size.height;
        picture_.use_argb = 1;
        if (!WebPPictureAlloc(&picture_)) throw file_.failure("out of memory");
    }
    ~WebPFile() override { WebPPictureFree(&picture_); }

    void writeFrame(const FramePicture& frame) override {
        const int time = timeOf(frames_++);
        paletteIndices(frame.dots(), settings_.picture, indices_);
        if (written_ && (indices_ == previous_ || time <= lastTime_)) return;  // the one before is shown longer
        for (int y = 0; y < picture_.height; ++y) {
            const std::uint8_t* from = indices_.data() + std::size_t(y) * picture_.width;
            std::uint32_t* to = picture_.argb + std::ptrdiff_t(y) * picture_.argb_stride;
            for (int x = 0; x < picture_.width; ++x) to[x] = 0xFF000000u | Pc::Palette[from[x]].packed();
        }
        if (!WebPAnimEncoderAdd(encoder_.get(), &picture_, time, &config_)) fail("encoding");
        previous_.swap(indices_);
        written_ = true;
        lastTime_ = time;
    }

    void finish() override {
        if (!WebPAnimEncoderAdd(encoder_.get(), nullptr, timeOf(frames_), nullptr)) fail("the last frame's time");
        WebPData data;
        WebPDataInit(&data);
        if (!WebPAnimEncoderAssemble(encoder_.get(), &data)) fail("assembling the file");
        std::unique_ptr<WebPData, void (*)(WebPData*)> owned(&data, WebPDataClear);
        file_.write({data.bytes, data.size});
        file_.finish();
    }

private:
    [[noreturn]] void fail(const char* what) {
        const char* why = WebPAnimEncoderGetError(encoder_.get());
        throw file_.failure(std::string(what) + (why && *why ? std::string(": ") + why : std::string()));
    }

    // Frame k's time in milliseconds: k frame lengths, rounded to the nearest.
    int timeOf(std::uint64_t k) const {
        const std::uint64_t scaled = k * settings_.rate.denominator * 1000;
        return int((2 * scaled + settings_.rate.numerator) / (2 * settings_.rate.numerator));
    }

    struct Deleter {
        void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
    };

    PendingFile& file_;
    VideoSettings settings_;
    std::unique_ptr<WebPAnimEncoder, Deleter> encoder_;
    WebPConfig config_{};
    WebPPicture picture_{};
    std::uint64_t frames_ = 0;
    bool written_ = false;
    int lastTime_ = 0;
    std::vector<std::uint8_t> indices_, previous_;
};

}  // namespace

std::unique_ptr<VideoFile> openWebP(PendingFile& file, const VideoSettings& settings) {
    return std::make_unique<WebPFile>(file, settings);
}

}  // namespace Recording
