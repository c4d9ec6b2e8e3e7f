// The picture kinds of video (GIF, WebP, APNG) read back with Python's PIL as a viewer shows them, each frame
// drawn over the ones before: at every moment they show, dot for dot, the pixel function's picture of the
// cells on the screen then, in each shape; their frame times are the show's, without drift.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/pit.h"
#include "recording/take.h"
#include "recording/video_picture.h"
#include "tests/support/capture_runs.h"

namespace {

using namespace CaptureRuns;
using Recording::PictureShape;

// The helper that decodes with PIL, and the Python it needs.
const std::string Helper = std::string(KEBABIA_SOURCE_DIR) + "/tests/support/picture_frames.py";
constexpr const char* Python = "/usr/bin/python3";

bool pilThere() { return shell(std::string(Python) + " -c 'import PIL.WebPImagePlugin'").status == 0; }

struct Shown {
    int width = 0, height = 0, index = -1;
    std::string rgb;
};

struct Decoded {
    int frames = 0, totalMs = 0, loop = -1;
    std::vector<Shown> shown;  // at the times asked for
    std::string error;
};

// What the picture file shows at each of `ms`, milliseconds from its start.
Decoded decode(const fs::path& file, const std::vector<long>& ms) {
    std::string command = std::string(Python) + " '" + Helper + "' '" + file.string() + "'";
    for (const long t : ms) command += " " + std::to_string(t);
    Decoded out;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        out.error = "cannot run " + command;
        return out;
    }
    const auto readLine = [pipe] {
        std::string line;
        for (int c; (c = std::fgetc(pipe)) != EOF && c != '\n';) line += char(c);
        return line;
    };
    const std::string header = readLine();
    if (std::sscanf(header.c_str(), "%d %d %d", &out.frames, &out.totalMs, &out.loop) != 3) out.error = header;
    for (std::size_t i = 0; i < ms.size() && out.error.empty(); ++i) {
        Shown shown;
        const std::string line = readLine();
        if (std::sscanf(line.c_str(), "%d %d %d", &shown.width, &shown.height, &shown.index) != 3) {
            out.error = line;
            break;
        }
        shown.rgb.resize(std::size_t(shown.width) * shown.height * 3);
        if (std::fread(shown.rgb.data(), 1, shown.rgb.size(), pipe) != shown.rgb.size()) out.error = "cut short";
        out.shown.push_back(std::move(shown));
    }
    for (int c; (c = std::fgetc(pipe)) != EOF;) out.error += char(c);
    pclose(pipe);
    return out;
}

// How many pixels of `shown` differ from the picture of `cells` in `shape`.
long differingPixels(const Shown& shown, const TextPixels::Picture& dots, PictureShape shape) {
    const std::vector<std::uint8_t> expected = Recording::pictureRgb(dots, shape);
    if (shown.rgb.size() != expected.size()) return -1;
    long count = 0;
    for (std::size_t i = 0; i < expected.size(); i += 3)
        count += std::memcmp(shown.rgb.data() + i, expected.data() + i, 3) != 0;
    return count;
}

// Video frame k's start at `rate` in milliseconds, rounded as a format with `unitsPerSecond` rounds it.
long frameMs(std::uint64_t k, Recording::FrameRate rate, int unitsPerSecond) {
    const std::uint64_t scaled = k * rate.denominator * std::uint64_t(unitsPerSecond);
    return long((2 * scaled + rate.numerator) / (2 * rate.numerator)) * (1000 / unitsPerSecond);
}

struct Kind {
    const char* extension;
    int unitsPerSecond;  // of its frame times
};
constexpr Kind Kinds[] = {{"gif", 100}, {"webp", 1000}, {"apng", 1000}};

using PictureKinds = CaptureTest;

// A show ended by a key at tick 1510, after frame 26 (tick 1500), at the show's rate: 51 video frames, the 24
// of the lead-in one picture, then a picture per frame drawn. Frame 24 + j shows the demo's frame j.
TEST_F(PictureKinds, EveryFrameAtTheShowsRate) {
    if (!pilThere()) GTEST_SKIP() << "no PIL with WebP under " << Python << " (Debian: python3-pil)";
    const Ran ran = capture("--key-at 1510 --cells c --video s.gif --video s.webp --video s.apng", directory);
    ASSERT_EQ(ran.status, 0) << ran.output;
    const std::vector<std::string> cells = readCells(directory / "c");
    ASSERT_EQ(cells.size(), 27u);
    for (const Kind& kind : Kinds) {
        SCOPED_TRACE(kind.extension);
        std::vector<long> times;
        for (int j = 0; j < 27; ++j) times.push_back(frameMs(24 + j, Recording::ShowRate, kind.unitsPerSecond));
        const Decoded decoded = decode(directory / (std::string("s.") + kind.extension), times);
        ASSERT_EQ(decoded.error, "");
        EXPECT_EQ(decoded.frames, 28);
        EXPECT_EQ(decoded.loop, 0);  // over and over
        // The frames' times add up to the 51 video frames', 51 x 61440 / 1193180 = 2.6262 s: in whole
        // hundredths for GIF (263), in milliseconds for the others.
        EXPECT_EQ(decoded.totalMs, frameMs(51, Recording::ShowRate, kind.unitsPerSecond));
        for (int j = 0; j < 27; ++j) {
            const Shown& shown = decoded.shown.at(std::size_t(j));
            EXPECT_EQ(shown.index, j + 1) << "frame " << j;
            EXPECT_EQ(shown.width, 720);
            EXPECT_EQ(shown.height, 400);
            EXPECT_EQ(differingPixels(shown, *pictureOf(cells[std::size_t(j)], 50), {}), 0) << "frame " << j;
        }
    }
}

// The whole show at one frame a second with square pixels (720 x 540): frames of every part, the farewell's
// last screen in its hold, and frame times that keep to the second over 56 of them.
TEST_F(PictureKinds, EveryPartOneFrameASecondWithSquarePixels) {
    if (!pilThere()) GTEST_SKIP() << "no PIL with WebP under " << Python << " (Debian: python3-pil)";
    const Ran ran = capture("--fps 1 --square --cells c --log l --final f --video w.gif --video w.webp --video w.apng",
                            directory);
    ASSERT_EQ(ran.status, 0) << ran.output;
    const std::vector<std::string> cells = readCells(directory / "c");
    std::vector<std::uint64_t> ticks;
    for (const std::string& line : lines(readWholeFile(directory / "l"))) ticks.push_back(std::stoull(line));
    ASSERT_EQ(ticks.size(), cells.size());
    const std::string final = readWholeFile(directory / "f");
    // Seconds in the plasma, the tunnel, the two fires, and the hold after the farewell.
    const int seconds[] = {3, 9, 13, 17, 22, 27, 30, 36, 41, 44, 49, 52, 55};
    for (const Kind& kind : Kinds) {
        SCOPED_TRACE(kind.extension);
        std::vector<long> times;
        for (const int s : seconds) times.push_back(1000L * s);
        const Decoded decoded = decode(directory / (std::string("w.") + kind.extension), times);
        ASSERT_EQ(decoded.error, "");
        EXPECT_EQ(decoded.totalMs, 56000);  // the show and its 2 s hold, 55.9 s, in 56 frames of a second
        for (std::size_t i = 0; i < std::size(seconds); ++i) {
            // The frame drawn last at or before that second: its tick t with t x 2048 <= s x 1193180.
            const std::uint64_t s = std::uint64_t(seconds[i]);
            std::size_t j = 0;
            while (j + 1 < ticks.size() && ticks[j + 1] * Pc::TicksDivisor <= s * Pc::PitClock) ++j;
            const bool held = j + 1 == ticks.size() && s >= 55;
            const auto dots = held ? pictureOf(final, 25, 2) : pictureOf(cells[j], 50);
            const Shown& shown = decoded.shown.at(i);
            EXPECT_EQ(shown.width, 720);
            EXPECT_EQ(shown.height, 540);
            EXPECT_EQ(differingPixels(shown, *dots, {1, true}), 0) << "at " << s << " s";
        }
    }
}

// Each dot 2 x 2 pixels: 1440 x 800.
TEST_F(PictureKinds, ScaledTwice) {
    if (!pilThere()) GTEST_SKIP() << "no PIL with WebP under " << Python << " (Debian: python3-pil)";
    const Ran ran = capture("--key-at 740 --cells c --scale 2 --video x.gif --video x.webp --video x.apng", directory);
    ASSERT_EQ(ran.status, 0) << ran.output;
    const std::vector<std::string> cells = readCells(directory / "c");
    ASSERT_EQ(cells.size(), 1u);
    for (const Kind& kind : Kinds) {
        SCOPED_TRACE(kind.extension);
        const Decoded decoded = decode(directory / (std::string("x.") + kind.extension),
                                       {frameMs(24, Recording::ShowRate, kind.unitsPerSecond)});
        ASSERT_EQ(decoded.error, "");
        EXPECT_EQ(decoded.shown.at(0).width, 1440);
        EXPECT_EQ(decoded.shown.at(0).height, 800);
        EXPECT_EQ(differingPixels(decoded.shown.at(0), *pictureOf(cells[0], 50), {2, false}), 0);
    }
}

}  // namespace
