// A still of the screen as a PNG file: the pixel function's dots in a picture shape (720 x 400 with the
// pixel shape 20:27 recorded, at --scale, or square), the colours as they are.
#pragma once

#include "platform/pc/text_pixels.h"
#include "recording/pending_file.h"
#include "recording/video_picture.h"

namespace Recording {

// Writes and finishes `file`. Throws OutputError.
void writeStill(PendingFile& file, const TextPixels::Picture& picture, PictureShape shape);

}  // namespace Recording
