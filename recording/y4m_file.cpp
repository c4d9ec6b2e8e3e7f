// YUV4MPEG2: one header line with size, rate, pixel shape, chroma siting and range, then "FRAME\n" and the
// three planes for each frame.
#include <string>

#include "recording/video_writers.h"

namespace Recording {
namespace {

class Y4mFile final : public VideoFile {
public:
    Y4mFile(PendingFile& file, const VideoSettings& settings) : file_(file) {
        const FrameSize size = frameSize(settings.shape);
        // C420jpeg: colour samples centred between the luma samples, as the doubled dots have them.
        file_.write("YUV4MPEG2 W" + std::to_string(size.width) + " H" + std::to_string(size.height) + " F" +
                    std::to_string(settings.rate.numerator) + ":" + std::to_string(settings.rate.denominator) +
                    " Ip A" + std::to_string(size.aspectWidth) + ":" + std::to_string(size.aspectHeight) +
                    " C420jpeg XCOLORRANGE=LIMITED\n");
    }
    void writeFrame(const FramePicture& frame) override {
        file_.write("FRAME\n");
        file_.write(frame.yuv().data);
    }
    void finish() override { file_.finish(); }

private:
    PendingFile& file_;
};

}  // namespace

std::unique_ptr<VideoFile> openY4m(PendingFile& file, const VideoSettings& settings) {
    return std::make_unique<Y4mFile>(file, settings);
}

}  // namespace Recording
