// Stills: the picture encoded as PNG, written through the pending file.
#include "recording/still_file.h"

#include <stdexcept>

#include "platform/pc/png_writer.h"

namespace Recording {

void writeStill(PendingFile& file, const TextPixels::Picture& picture, Shape shape) {
    std::vector<std::uint8_t> png;
    try {
        if (shape == Shape::Square) {
            const FrameSize size = frameSize(Shape::Square);
            png = TextPixels::encodePng(size.width, size.height, squarePicture(picture));
        } else {
            png = TextPixels::encodePng(TextPixels::Width, TextPixels::Height, picture);
        }
    } catch (const std::runtime_error& error) {
        throw file.failure(error.what());
    }
    file.write(png);
    file.commit();
}

}  // namespace Recording
