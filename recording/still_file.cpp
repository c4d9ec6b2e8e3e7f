// Stills: the picture encoded as PNG, written through the pending file.
#include "recording/still_file.h"

#include <stdexcept>

#include "platform/pc/png_writer.h"

namespace Recording {

void writeStill(PendingFile& file, const TextPixels::Picture& picture, PictureShape shape) {
    const FrameSize size = pictureSize(shape);
    std::vector<std::uint8_t> png;
    try {
        png = TextPixels::encodePng(size.width, size.height, pictureRgb(picture, shape),
                                    {std::uint32_t(size.aspectWidth), std::uint32_t(size.aspectHeight)});
    } catch (const std::runtime_error& error) {
        throw file.failure(error.what());
    }
    file.write(png);
    file.finish();
}

}  // namespace Recording
