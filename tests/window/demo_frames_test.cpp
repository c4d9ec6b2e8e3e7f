// The pixel function on the demo's own frames, one from each part, against checksums of pictures checked by
// eye. The frames come from kebabia-capture on the virtual clock, so they are the same on every machine.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/pc/text_pixels.h"
#include "tests/support/failure_pictures.h"
#include "x_session.h"

namespace {

constexpr std::size_t FrameBytes = 8000;

TEST(DemoFrames, PicturesOfOneFrameOfEachPartAreTheGoldenOnes) {
    const std::string cellsPath = std::string(KEBABIA_TEST_OUTPUT) + "/demo-frames.cells";
    ASSERT_TRUE(XSession::capture(std::string(KEBABIA_CAPTURE) + " --cells " + cellsPath + " >/dev/null"))
        << "kebabia-capture failed";
    const std::string cells = XSession::readFile(cellsPath);
    ASSERT_EQ(cells.size() % FrameBytes, 0u);
    const TextPixels::CodePageFont font = TextPixels::builtInCodePageFont();
    auto picture = std::make_unique<TextPixels::Picture>();

    // Frames 120, 380, 640 and 900 of 1024: plasma with its scroller, tunnel, the two fires.
    const struct {
        int frame;
        std::uint32_t crc;
    } golden[] = {{120, 0x91cca79c}, {380, 0xdb0215db}, {640, 0x2b67367c}, {900, 0x12d99e22}};
    for (const auto& g : golden) {
        ASSERT_LE((g.frame + 1) * FrameBytes, cells.size()) << "the show has fewer frames than " << g.frame + 1;
        const auto* frame = reinterpret_cast<const std::uint8_t*>(cells.data()) + g.frame * FrameBytes;
        TextPixels::renderScreen({frame, FrameBytes}, 50, font, *picture);
        const std::uint32_t crc = std::uint32_t(crc32(0, picture->data(), uInt(picture->size())));
        if (crc != g.crc) {
            const std::string path = saveFailurePicture("demo-frame-" + std::to_string(g.frame), TextPixels::Width,
                                                        TextPixels::Height, *picture);
            ADD_FAILURE() << "frame " << g.frame << ": checksum " << std::hex << crc << ", expected " << g.crc
                          << "; the picture drawn is " << path;
        }
    }
    std::filesystem::remove(cellsPath);
}

}  // namespace
