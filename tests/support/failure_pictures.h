// Where the window tests leave pictures of what they saw when a check fails, so a person can look.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "platform/pc/png_writer.h"

#ifndef KEBABIA_TEST_OUTPUT
#define KEBABIA_TEST_OUTPUT "."
#endif

// Writes the picture as KEBABIA_TEST_OUTPUT/failures/NAME.png (the test's build directory) and returns the
// path for the failure message.
inline std::string saveFailurePicture(const std::string& name, int width, int height,
                                      std::span<const std::uint8_t> rgb) {
    const auto dir = std::filesystem::path(KEBABIA_TEST_OUTPUT) / "failures";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / (name + ".png")).string();
    TextPixels::writePng(path, width, height, rgb);
    return path;
}
