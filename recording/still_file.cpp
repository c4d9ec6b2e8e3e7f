// Stills through the PNG writer, under the pending file's temporary name.
#include "recording/still_file.h"

#include <stdexcept>

#include "platform/pc/png_writer.h"

namespace Recording {

void writeStill(PendingFile& file, const TextPixels::Picture& picture, Shape shape) {
    try {
        if (shape == Shape::Square) {
            const FrameSize size = frameSize(Shape::Square);
            TextPixels::writePng(file.temporaryPath(), size.width, size.height, squarePicture(picture));
        } else {
            TextPixels::writePng(file.temporaryPath(), TextPixels::Width, TextPixels::Height, picture);
        }
    } catch (const std::runtime_error& error) {
        // The PNG writer names the temporary file; the message is about the one asked for.
        std::string why = error.what();
        const std::string prefix = file.temporaryPath() + ": ";
        if (why.starts_with(prefix)) why.erase(0, prefix.size());
        if (why.starts_with("cannot write (") && why.ends_with(")")) why = why.substr(14, why.size() - 15);
        throw file.failure(why);
    }
    file.commit();
}

}  // namespace Recording
