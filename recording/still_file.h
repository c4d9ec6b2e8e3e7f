// A still of the screen as a PNG file: the pixel function's 720 x 400 dots, or with square pixels the
// 1440 x 1080 picture of the square video shape.
#pragma once

#include "platform/pc/text_pixels.h"
#include "recording/pending_file.h"
#include "recording/video_picture.h"

namespace Recording {

// Writes and commits `file`. Throws OutputError.
void writeStill(PendingFile& file, const TextPixels::Picture& picture, Shape shape);

}  // namespace Recording
