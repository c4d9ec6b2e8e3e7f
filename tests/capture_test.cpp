// The capture tool as its users run it: a full run's files and recordings, a short recording ended by a key
// in every kind of Y'CbCr video, its answers to bad options and bad paths, and what a full disk, a read-only
// folder, a size limit or an interruption leave behind: no output replaced. What it says it did is what it
// did. (The picture kinds and the cast: capture_pictures_test.cpp, capture_cast_test.cpp.)
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/clocks/sample_clock.h"
#include "platform/pc/code_page_font.h"
#include "platform/pc/png_writer.h"
#include "platform/pc/text_pixels.h"
#include "recording/take.h"
#include "recording/video_picture.h"
#include "tests/support/capture_runs.h"
#include "tests/support/signal_analysis.h"
#include "tests/support/test_files.h"
#if KEBABIA_HAVE_FFMPEG
#include "tests/support/video_decoder.h"
#endif

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace CaptureRuns;

constexpr int Rate = 48000;
constexpr std::uint64_t TickLength = 2048ull * Rate;  // in PIT periods: one tick is this many 1/1193180 s

// The sample that tick t falls on (the sample clock's count).
std::uint64_t sampleOfTick(std::uint64_t tick) { return (tick * TickLength + 1193179) / 1193180 - 1; }

int latency() { return Platform::SampleClock(Rate).latency(); }

// ---- Reading what the tool wrote ----

struct Wav {
    int rate = 0, channels = 0, bits = 0, format = 0;
    std::vector<std::int16_t> samples;
    std::vector<float> asFloat() const {
        std::vector<float> out(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] / 32767.0f;
        return out;
    }
};

std::uint32_t le(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | std::uint8_t(bytes.at(at + i));
    return v;
}

Wav readWav(const fs::path& path) {
    const std::string bytes = readWholeFile(path);
    Wav wav;
    if (bytes.size() < 44 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 8) != "WAVEfmt " ||
        bytes.substr(36, 4) != "data" || le(bytes, 4, 4) != bytes.size() - 8 || le(bytes, 40, 4) != bytes.size() - 44)
        return wav;
    wav.format = int(le(bytes, 20, 2));
    wav.channels = int(le(bytes, 22, 2));
    wav.rate = int(le(bytes, 24, 4));
    wav.bits = int(le(bytes, 34, 2));
    wav.samples.resize((bytes.size() - 44) / 2);
    for (std::size_t i = 0; i < wav.samples.size(); ++i) wav.samples[i] = std::int16_t(le(bytes, 44 + 2 * i, 2));
    return wav;
}

struct Y4m {
    std::string header;
    int width = 0, height = 0;
    std::size_t frameCount = 0;                 // 0 as well when the frames are not whole
    std::map<std::size_t, std::string> frames;  // the ones asked for: their planes
};

Y4m readY4m(const fs::path& path, const std::set<std::size_t>& keep) {
    std::ifstream in(path, std::ios::binary);
    Y4m y4m;
    if (!std::getline(in, y4m.header)) return y4m;
    std::istringstream fields(y4m.header);
    for (std::string field; fields >> field;) {
        if (field[0] == 'W') y4m.width = std::stoi(field.substr(1));
        if (field[0] == 'H') y4m.height = std::stoi(field.substr(1));
    }
    const std::size_t size = std::size_t(y4m.width) * y4m.height * 3 / 2;
    const std::uintmax_t total = fs::file_size(path), start = y4m.header.size() + 1;
    if (size == 0 || (total - start) % (6 + size) != 0) return y4m;
    y4m.frameCount = (total - start) / (6 + size);
    for (std::size_t k = 0; k < y4m.frameCount; ++k) {
        std::string marker(6, '\0');
        in.seekg(std::streamoff(start + k * (6 + size)));
        in.read(marker.data(), 6);
        if (marker != "FRAME\n") {
            y4m.frameCount = 0;
            return y4m;
        }
        if (!keep.count(k)) continue;
        std::string& frame = y4m.frames[k];
        frame.resize(size);
        in.read(frame.data(), std::streamsize(size));
    }
    return y4m;
}

// ---- What the pictures must be: the pixel function of the cells ----

std::string yuvOf(const TextPixels::Picture& picture, Recording::Shape shape) {
    Recording::YuvFrame frame;
    Recording::toYuv(picture, shape, frame);
    return std::string(frame.data.begin(), frame.data.end());
}

// The PNG the tool must have written for a picture: the same writer's bytes for the expected dots, with the
// pixel shape of the picture's shape.
std::string pngOf(const TextPixels::Picture& dots, Recording::PictureShape shape) {
    const Recording::FrameSize size = Recording::pictureSize(shape);
    const std::vector<std::uint8_t> png =
        TextPixels::encodePng(size.width, size.height, Recording::pictureRgb(dots, shape),
                              {std::uint32_t(size.aspectWidth), std::uint32_t(size.aspectHeight)});
    return std::string(png.begin(), png.end());
}

#if KEBABIA_HAVE_FFMPEG
// Y'CbCr PSNR of a decoded frame against the ideal planes.
double psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size() || a.empty()) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return sum == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
#endif

using Capture = CaptureRuns::CaptureTest;

// A private mount namespace with a tmpfs of its own, where the test can make a full disk or a read-only
// folder; "" when this machine lets it make none.
std::string privateMountPrefix(const fs::path& directory) {
    const fs::path probe = directory / "probe";
    fs::create_directories(probe);
    const Ran ran = shell("unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs \"" + probe.string() + "\"'");
    fs::remove_all(probe);
    return ran.status == 0 ? "unshare -rm sh -c " : "";
}

}  // namespace

TEST_F(Capture, FullRun) {
    const Ran ran = capture(
        "--cells c --log l --notes n --final f --wav w.wav --png-at 1000 frame9.png --png-at 32000 farewell.png",
        directory);
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(ran.output,
              "the show: 1024 frames drawn, ended by the farewell, final screen 80 x 25\n"
              "written: c, l, n, f, w.wav, frame9.png, farewell.png\n");
    EXPECT_EQ(fs::file_size(directory / "c"), 1024u * 8000u);
    const auto log = lines(readWholeFile(directory / "l"));
    ASSERT_EQ(log.size(), 1024u);
    EXPECT_EQ(log[0], "720 0 0 o3d64o2d64o1d64");
    EXPECT_EQ(log[1], "750 0 1 o3p64o2p64o1p64");
    EXPECT_EQ(log[1023], "31410 3 255 o1f64o1f64o1f64");
    const auto notes = lines(readWholeFile(directory / "n"));
    ASSERT_GE(notes.size(), 3u);
    EXPECT_EQ(notes[0], "0 720 0.000");
    EXPECT_EQ(notes[1], "720 10 0.000");
    EXPECT_EQ(notes[2], "730 10 587.195");
    const std::string final = readWholeFile(directory / "f");
    ASSERT_EQ(final.size(), 4000u);
    EXPECT_EQ(final.substr(0, 8), std::string("k\x07u\x07x\x07 \x07", 8));

    // Stills: the pixel function of the cells as they stood, at 720 x 400 with the pixel shape 20:27. Tick
    // 1000 is in frame 9's time (from 990); tick 32000 is in the farewell's hold, the final screen with its
    // cursor under row 2.
    const std::vector<std::string> cells = readCells(directory / "c");
    const std::string still = readWholeFile(directory / "frame9.png");
    EXPECT_EQ(still, pngOf(*pictureOf(cells[9], 50), {}));
    EXPECT_EQ(readWholeFile(directory / "farewell.png"), pngOf(*pictureOf(final, 25, 2), {}));
    // pHYs: 27 pixels across for every 20 down, the unit unknown: pixels 20 wide for 27 tall.
    const std::size_t physical = still.find("pHYs");
    ASSERT_NE(physical, std::string::npos);
    EXPECT_EQ(still.substr(physical + 4, 9), std::string("\0\0\0\x1b\0\0\0\x14\0", 9));

    // The sound: 48 kHz 16-bit mono, sample for sample the device's. The program ended on frame 1023's
    // tick; after it the fade-out, then 2 s of silence.
    const Wav wav = readWav(directory / "w.wav");
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.rate, Rate);
    const std::uint64_t end = sampleOfTick(31410) + 1;
    ASSERT_GT(wav.samples.size(), end + 2 * Rate);
    const std::uint64_t fade = wav.samples.size() - 2 * Rate - end;
    EXPECT_GE(fade, std::uint64_t(latency()));
    EXPECT_LE(fade, 2u * latency());
    for (std::size_t i = end + fade; i < wav.samples.size(); ++i) ASSERT_EQ(wav.samples[i], 0) << "sample " << i;

    // Notes after a rest start on their tick's sample, the synthesizer's latency later, as on the device,
    // and sound their pitch.
    const struct {
        std::uint64_t tick;
        double hz;
    } table[] = {{730, 587.195}, {8170, 1175.547}, {16330, 699.402}, {25810, 880.576}, {28450, 1047.568}};
    const std::vector<float> sound = wav.asFloat();
    for (const auto& note : table) {
        SCOPED_TRACE(testing::Message() << "the note at tick " << note.tick);
        char line[64];
        std::snprintf(line, sizeof line, "%llu 10 %.3f", static_cast<unsigned long long>(note.tick), note.hz);
        ASSERT_NE(std::find(notes.begin(), notes.end(), line), notes.end()) << line;
        const std::uint64_t start = sampleOfTick(note.tick) + latency();
        std::uint64_t first = sampleOfTick(note.tick - 10);
        while (first < wav.samples.size() && wav.samples[first] == 0) ++first;
        EXPECT_EQ(first, start);
        const std::uint64_t stop = sampleOfTick(note.tick + 10) + latency();
        const double measured = Audio::Analysis::pitchHz(sound, start + latency() + 8, stop - latency() - 8, Rate);
        EXPECT_NEAR(Audio::Analysis::cents(measured, note.hz), 0.0, 2.0) << measured << " Hz";
    }
    // Every rest is exact zeros, over the same samples as its ticks.
    int rests = 0;
    for (const std::string& entry : notes) {
        unsigned long long tick = 0, length = 0;
        double hz = 0;
        ASSERT_EQ(std::sscanf(entry.c_str(), "%llu %llu %lf", &tick, &length, &hz), 3) << entry;
        if (hz != 0.0) continue;
        ++rests;
        const std::uint64_t from = sampleOfTick(tick) + latency(), to = sampleOfTick(tick + length) + latency();
        for (std::uint64_t i = from; i < to && i < wav.samples.size(); ++i)
            ASSERT_EQ(wav.samples[i], 0) << "the rest at tick " << tick << ", sample " << i;
    }
    EXPECT_GT(rests, 500);
}

TEST_F(Capture, KeysEndTheRun) {
    const Ran early = capture("--key-at 100 --final f", directory);
    EXPECT_EQ(early.output, "the show: 0 frames drawn, ended by a key, final screen 80 x 25\nwritten: f\n");
    const Ran start = capture("--key-at start --log l", directory);
    EXPECT_EQ(start.output, "the show: 1 frames drawn, ended by a key, final screen 80 x 25\nwritten: l\n");
    const Ran shift = capture("--shift-at 800 --shift-at 1.5s --log l", directory);
    EXPECT_EQ(shift.output,
              "the show: 1024 frames drawn, ended by the farewell, final screen 80 x 25\nwritten: l\n");
    // Seconds: 2.6s is tick 1514 (2.6 x 1193180 / 2048 = 1514.8), after frame 26 (tick 1500).
    const Ran seconds = capture("--key-at 2.6s --log l", directory);
    EXPECT_EQ(seconds.output, "the show: 27 frames drawn, ended by a key, final screen 80 x 25\nwritten: l\n");
}

// A loop of three runs: each a fresh start, its farewell held 1165 ticks of silence; every run's cells, notes
// and samples are the first's, its times those of the run before plus one run's length (31410 + 1165 ticks).
TEST_F(Capture, LoopRunsAlikeWithTimesRunningOn) {
    const Ran ran = capture("--loop 3 --cells c --log l --notes n --wav w.wav", directory);
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(ran.output, "the show: 3072 frames drawn, ended by the farewell, final screen 80 x 25, 3 runs\n"
                          "written: c, l, n, w.wav\n");
    constexpr std::uint64_t RunTicks = 31410 + 1165;

    const std::vector<std::string> cells = readCells(directory / "c");
    ASSERT_EQ(cells.size(), 3u * 1024u);
    for (std::size_t k = 1024; k < cells.size(); ++k) ASSERT_EQ(cells[k], cells[k % 1024]) << "frame " << k;

    // A record's lines, run by run: run r's each the first run's with its tick moved on r runs.
    const auto runsAlike = [&](const std::vector<std::string>& all, std::size_t perRun) {
        ASSERT_EQ(all.size(), 3 * perRun);
        for (std::size_t i = perRun; i < all.size(); ++i) {
            const std::string& first = all[i % perRun];
            const std::size_t space = first.find(' ');
            const std::uint64_t tick = std::stoull(first.substr(0, space)) + (i / perRun) * RunTicks;
            ASSERT_EQ(all[i], std::to_string(tick) + first.substr(space)) << "line " << i;
        }
    };
    const auto log = lines(readWholeFile(directory / "l"));
    runsAlike(log, 1024);
    EXPECT_EQ(log[1024], "33295 0 0 o3d64o2d64o1d64") << "the second run's first frame: its start-up's 720 ticks on";
    const auto notes = lines(readWholeFile(directory / "n"));
    ASSERT_EQ(notes.size() % 3, 0u);
    runsAlike(notes, notes.size() / 3);
    EXPECT_EQ(notes[notes.size() / 3 - 1], "31410 1165 0.000") << "the hold, a rest";

    // The sound: each run the device's samples for its ticks, the second and third the first's again.
    const Wav wav = readWav(directory / "w.wav");
    const std::uint64_t run = sampleOfTick(RunTicks) + 1;  // the samples of a run, to its last tick's
    ASSERT_GE(wav.samples.size(), 3 * run);
    for (std::uint64_t i = run; i < 3 * run; ++i) ASSERT_EQ(wav.samples[i], wav.samples[i % run]) << "sample " << i;
    for (std::uint64_t i = 3 * run; i < wav.samples.size(); ++i) ASSERT_EQ(wav.samples[i], 0) << "sample " << i;
}

// A key ends a loop with its run, as it ends a show; so does a key in a farewell's hold.
TEST_F(Capture, AKeyEndsTheLoop) {
    const Ran early = capture("--loop 5 --key-at 100 --log l", directory);
    EXPECT_EQ(early.output, "the show: 0 frames drawn, ended by a key, final screen 80 x 25, 1 run\nwritten: l\n");
    const Ran held = capture("--loop 5 --key-at 32000 --log l", directory);
    EXPECT_EQ(held.output,
              "the show: 1024 frames drawn, ended by the farewell, final screen 80 x 25, 1 run\nwritten: l\n");
}

// A show ended by a key at tick 1510, after frame 26 (tick 1500): the recordings are that long and no longer,
// with no hold, and every kind of video shows what the cells held.
TEST_F(Capture, ShortRecordingInEveryKindOfVideo) {
    std::string videos = "--video s.y4m";
#if KEBABIA_HAVE_FFMPEG
    videos += " --video s.mp4 --video s.mkv --video s.webm";
#endif
    const Ran ran = capture("--key-at 1510 --cells c --wav s.wav " + videos, directory);
    ASSERT_EQ(ran.status, 0) << ran.output;

    const Wav wav = readWav(directory / "s.wav");
    // A rest was sounding at the end: little or nothing is left to fade.
    const std::uint64_t end = sampleOfTick(1510) + 1;
    EXPECT_GE(wav.samples.size(), end);
    EXPECT_LE(wav.samples.size(), end + 2 * latency());

    // Frames of 30 ticks until the sound's end: 51 (frame 50 starts at tick 1500, before the end at 1510).
    // Frame 24 + j shows the demo's frame j from its first moment; the frame before it shows frame j - 1.
    const std::vector<std::string> cells = readCells(directory / "c");
    ASSERT_EQ(cells.size(), 27u);
    std::map<std::int64_t, std::string> expected;
    for (const int j : {1, 10, 26}) {
        expected[24 + j] = yuvOf(*pictureOf(cells[j], 50), Recording::Shape::Doubled);
        expected[23 + j] = yuvOf(*pictureOf(cells[j - 1], 50), Recording::Shape::Doubled);
    }
    std::set<std::size_t> wantedFrames;
    for (const auto& [k, frame] : expected) wantedFrames.insert(std::size_t(k));
    const Y4m y4m = readY4m(directory / "s.y4m", wantedFrames);
    EXPECT_EQ(y4m.header, "YUV4MPEG2 W1440 H800 F1193180:61440 Ip A20:27 C420jpeg XCOLORRANGE=LIMITED");
    ASSERT_EQ(y4m.frameCount, 51u);
    for (const auto& [k, frame] : expected) EXPECT_TRUE(y4m.frames.at(std::size_t(k)) == frame) << "video frame " << k;

#if KEBABIA_HAVE_FFMPEG
    std::set<std::int64_t> wanted;
    for (const auto& [k, frame] : expected) wanted.insert(k);
    for (const char* name : {"s.mp4", "s.mkv", "s.webm"}) {
        SCOPED_TRACE(name);
        const DecodedVideo video = decodeVideo((directory / name).string(), wanted);
        EXPECT_EQ(video.frameCount, 51);
        EXPECT_EQ(video.width, 1440);
        EXPECT_EQ(video.height, 800);
        // Matroska stores the shape as a display size in whole pixels (1067 x 800): 20:27 to a pixel.
        EXPECT_NEAR(double(video.aspectWidth) / video.aspectHeight, 20.0 / 27.0, 0.001);
        EXPECT_TRUE(video.limitedBt709);
        EXPECT_EQ(video.sampleRate, Rate);
        const double frameSeconds = 61440.0 / 1193180.0;
        // 51 frames long (a millisecond either way: Matroska counts in them), the sound with it.
        EXPECT_NEAR(video.videoEnd - video.videoStart, 51 * frameSeconds, 0.0011);
        EXPECT_NEAR(video.soundStart, video.videoStart, frameSeconds);
        EXPECT_NEAR(video.soundEnd, video.videoEnd, frameSeconds);
        for (const auto& [k, frame] : expected) {
            ASSERT_TRUE(video.frames.count(k)) << "video frame " << k;
            EXPECT_GT(psnr(video.frames.at(k).data, bytesOf(frame)), 42.0) << "video frame " << k;
        }
        // A frame's neighbour differs enough for the comparison to tell them apart.
        EXPECT_LT(psnr(video.frames.at(24 + 10).data, bytesOf(expected.at(24 + 26))), 25.0);
    }
#endif
}

// Another rate and the square shape: each frame shows the screen as it stood at the frame's own time.
TEST_F(Capture, OwnFrameRateAndSquarePixels) {
    const Ran ran = capture("--key-at 1510 --cells c --fps 60 --square --video s.y4m --png-at 1000 s.png", directory);
    ASSERT_EQ(ran.status, 0) << ran.output;
    // Frame k starts at k / 60 s, the demo's frame j at its tick 720 + 30 j, (720 + 30 j) x 2048 / 1193180 s.
    const auto firstFrameOf = [](int j) { return (std::uint64_t(720 + 30 * j) * 2048 * 60 + 1193179) / 1193180; };
    std::set<std::size_t> wanted;
    for (const int j : {1, 10, 26}) wanted.insert({firstFrameOf(j) - 1, firstFrameOf(j)});
    const Y4m y4m = readY4m(directory / "s.y4m", wanted);
    EXPECT_EQ(y4m.header, "YUV4MPEG2 W1440 H1080 F60:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED");
    // The sound ends at about 1510 x 2048 / 1193180 = 2.5918 s: frames 0..155.
    ASSERT_EQ(y4m.frameCount, 156u);
    const std::vector<std::string> cells = readCells(directory / "c");
    for (const int j : {1, 10, 26}) {
        const std::size_t first = firstFrameOf(j);
        EXPECT_TRUE(y4m.frames.at(first) == yuvOf(*pictureOf(cells[j], 50), Recording::Shape::Square)) << j;
        EXPECT_TRUE(y4m.frames.at(first - 1) == yuvOf(*pictureOf(cells[j - 1], 50), Recording::Shape::Square)) << j;
    }
    // The still with square pixels: 720 x 540, or 1440 x 1080 as the video at --scale 2.
    EXPECT_EQ(readWholeFile(directory / "s.png"), pngOf(*pictureOf(cells[9], 50), {1, true}));
    ASSERT_EQ(capture("--key-at 1510 --square --scale 2 --png-at 1000 s2.png", directory).status, 0);
    EXPECT_EQ(readWholeFile(directory / "s2.png"), pngOf(*pictureOf(cells[9], 50), {2, true}));
}

TEST_F(Capture, ProgressLineOnlyOnATerminal) {
    // script(1) gives the tool a terminal for its standard error.
    const Ran ran =
        shell("cd '" + directory.string() +
              "' && script -qec \"'" KEBABIA_CAPTURE "' --key-at 1510 --video p.y4m\" /dev/null </dev/null");
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_TRUE(contains(ran.output, "kebabia-capture: frame 51 of 51")) << ran.output;
    // The line is rubbed out before the tool's last line: the terminal is left as it was.
    const std::size_t summary = ran.output.find("the show: ");
    ASSERT_NE(summary, std::string::npos);
    const std::size_t lastReturn = ran.output.rfind('\r', summary);
    ASSERT_NE(lastReturn, std::string::npos);
    EXPECT_EQ(ran.output.substr(lastReturn + 1, summary - lastReturn - 1), "") << ran.output;
    const std::size_t blanks = ran.output.rfind('\r', lastReturn - 1);
    EXPECT_EQ(ran.output.find_first_not_of(' ', blanks + 1), lastReturn);
    // Without a terminal: the one line on standard output and nothing else.
    EXPECT_EQ(capture("--key-at 1510 --video q.y4m", directory).output,
              "the show: 27 frames drawn, ended by a key, final screen 80 x 25\nwritten: q.y4m\n");
}

TEST_F(Capture, HelpTellsEveryOptionAndWhatThisBuildWrites) {
    const Ran help = capture("--help", directory);
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--wav FILE", "--video FILE", "--png-at TIME FILE", "--cast FILE", "--rate HZ",
                               "--fps N", "--quality Q", "--square", "--scale N", "--colours MODE", "--cells FILE",
                               "--log FILE", "--notes FILE", "--final FILE", "--key-at TIME", "--shift-at TIME",
                               "TICK PART FRAME STEP", "TICK LENGTH HZ", "20s is tick 11652", "no sound"})
        EXPECT_TRUE(contains(help.output, option)) << option;
#if KEBABIA_HAVE_FFMPEG
    EXPECT_TRUE(contains(help.output, "This build writes .y4m, .mp4, .mkv, .webm, .gif, .webp, .apng, .png."));
#else
    EXPECT_TRUE(contains(help.output, "This build writes .y4m"));
    const Ran mp4 = capture("--video x.mp4", directory);
    EXPECT_EQ(mp4.status, 2);
    EXPECT_TRUE(contains(mp4.output, "x.mp4: this build was made without FFmpeg's libraries")) << mp4.output;
#endif
}

// A bad option, or no output named at all, is told in one line, then where to read more (the GNU way);
// nothing is run or written.
TEST_F(Capture, BadOptionsAreToldInOneLineAndWriteNoFile) {
    for (const char* bad :
         {"--cells", "--frames 3", "--key-at soon --log l", "--key-at -5 --log l", "--shift-at start --log l",
          "--log l --key-at 12x", "--cells ''", "--wav a --wav b", "--rate 4000 --wav a", "--rate 48k --wav a",
          "--fps 0 --video a.y4m", "--fps 241 --video a.y4m", "--png-at 5", "--png-at x a.png", "--png-at 5 ''",
          "--loop 0 --log l", "--loop many --log l", "--loop 2 --loop 3 --log l",
          "--png-at 1:5 a.png", "--scale 3 --video a.gif", "--quality best --video a.mp4", "--colours 8 --cast a",
          "", "--key-at 100", "--rate 8000 --fps 10 --square"}) {
        const Ran ran = capture(bad, directory);
        EXPECT_EQ(ran.status, 2) << bad;
        const std::size_t end = ran.output.find('\n');
        EXPECT_EQ(ran.output.rfind("kebabia-capture: ", 0), 0u) << ran.output;
        EXPECT_EQ(ran.output.substr(end + 1), "Try 'kebabia-capture --help' for more information.\n") << ran.output;
        EXPECT_TRUE(fs::is_empty(directory)) << bad;
    }
}

// Paths that cannot be written are told before the run, naming the file; nothing is written, and a file
// already under an output's name is left as it was.
TEST_F(Capture, BadPathsAreToldBeforeTheRun) {
    fs::create_directories(directory / "folder");
    { std::ofstream(directory / "plain") << "plain"; }
    { std::ofstream(directory / "old.wav") << "old"; }
    // Links that lead nowhere: to a name in a folder that does not exist, to a name that does not exist, round
    // in a loop. Replacing one would put a file where the link was, not where it points.
    fs::create_symlink("no/such/w.wav", directory / "dangling.wav");
    fs::create_symlink("gone.wav", directory / "missing.wav");
    fs::create_symlink("loop-b.wav", directory / "loop-a.wav");
    fs::create_symlink("loop-a.wav", directory / "loop-b.wav");
    const std::string longName(256 - 4, 'n');
    const auto before = folderContents(directory);
    const struct {
        std::string arguments, message;
    } cases[] = {
        {"--wav old.wav --video x.avi", "--video x.avi: no kind of video has the extension '.avi'"},
        {"--wav old.wav --log old.wav", "--log old.wav and --wav old.wav: the same file for two outputs"},
        {"--wav x.y4m --video x.y4m", "--wav x.y4m and --video x.y4m: the same file for two outputs"},
        {"--log x --notes ./folder/../x", "--log x and --notes ./folder/../x: the same file for two outputs"},
        {"--png-at 9 a.png --png-at 10 a.png", "--png-at 9 a.png and --png-at 10 a.png: the same file"},
        {"--wav old.wav --log no/such/l", "no/such/l: there is no folder 'no/such'"},
        {"--wav old.wav --log plain/l", "plain/l: 'plain' is not a folder"},
        {"--wav folder", "folder: is a folder"},
        {"--wav old.wav --final /dev/null", "/dev/null: is not a plain file"},
        {"--log old.wav --wav dangling.wav", "dangling.wav: is a symbolic link to 'no/such/w.wav', which does not exist"},
        {"--log old.wav --wav missing.wav", "missing.wav: is a symbolic link to 'gone.wav', which does not exist"},
        {"--log old.wav --wav loop-a.wav", "loop-a.wav: is a symbolic link that leads round in a loop"},
        // 256 bytes: one more than a name may have here.
        {"--log old.wav --wav " + longName + ".wav",
         longName + ".wav: the name is 256 bytes long, and folder '.' takes names of at most 255"},
#if KEBABIA_HAVE_FFMPEG
        {"--fps 60 --video x.gif", "x.gif: its frames would be too short for players to keep their pace"},
        {"--rate 44100 --video x.webm", "x.webm: its sound (libopus) cannot be at 44100 Hz"},
#endif
    };
    for (const auto& c : cases) {
        const Ran ran = capture(c.arguments, directory);
        EXPECT_EQ(ran.status, 2) << c.arguments;
        EXPECT_TRUE(contains(ran.output, "kebabia-capture: ")) << ran.output;
        EXPECT_TRUE(contains(ran.output, c.message)) << c.arguments << "\n" << ran.output;
        EXPECT_FALSE(contains(ran.output, "the show: ")) << c.arguments << ": the show ran";
        EXPECT_EQ(folderContents(directory), before) << c.arguments;
    }
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
}

// A full disk (a small tmpfs) or a file size limit: the file that failed is named, exit status 1, nothing is
// left under its name or beside it, and the other output is not replaced either: a run's outputs replace their
// old files together or not at all.
TEST_F(Capture, WriteErrorsLeaveNoFile) {
    const std::string prefix = privateMountPrefix(directory);
    fs::create_directories(directory / "disk");
    const std::string disk = (directory / "disk").string();
    struct Case {
        std::string name, setUp, output, why;
    };
    std::vector<Case> cases = {
        // The size limit's signal, SIGXFSZ, would end the tool on the spot: it is taken as the write error it
        // is, whether the shell ignores it or not.
        {"a size limit", "ulimit -f 64", "--wav " + disk + "/w.wav", "File too large"},
        {"a size limit, its signal ignored", "trap '' XFSZ; ulimit -f 64", "--wav " + disk + "/w.wav",
         "File too large"},
    };
    if (!prefix.empty()) {
        cases.push_back({"a full disk, y4m", "mount -t tmpfs -o size=1m tmpfs " + disk, "--video " + disk + "/v.y4m",
                         "No space left on device"});
        cases.push_back({"a full disk, wav", "mount -t tmpfs -o size=64k tmpfs " + disk, "--wav " + disk + "/w.wav",
                         "No space left on device"});
#if KEBABIA_HAVE_FFMPEG
        cases.push_back({"a full disk, mp4", "mount -t tmpfs -o size=256k tmpfs " + disk, "--video " + disk + "/v.mp4",
                         "No space left on device"});
#endif
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        { std::ofstream(directory / "l") << "old"; }
        const std::string script = c.setUp + "; '" KEBABIA_CAPTURE "' --key-at 1510 --log '" +
                                   (directory / "l").string() + "' " + c.output + "; echo status \\$?; ls -A " + disk;
        const bool mounts = c.setUp.starts_with("mount");
        const Ran ran = shell(mounts ? prefix + "\"" + script + "\"" : "sh -c \"" + script + "\"");
        const std::string file = c.output.substr(c.output.find(' ') + 1);
        EXPECT_TRUE(contains(ran.output, "kebabia-capture: writing " + file + " failed: " + c.why)) << ran.output;
        EXPECT_TRUE(contains(ran.output, "not written: " + file + " (" + c.why + ")\n")) << ran.output;
        EXPECT_TRUE(contains(ran.output, "not written either, as a run replaces its files all together or not at "
                                         "all: " + (directory / "l").string() + "\n")) << ran.output;
        // Nothing after "status 1": the folder was empty.
        EXPECT_TRUE(ran.output.ends_with("status 1\n")) << ran.output;
        EXPECT_EQ(readWholeFile(directory / "l"), "old");
    }
    if (prefix.empty()) GTEST_SKIP() << "no private mounts here: only the size limit was tried";
}

// A read-only folder, and a link to a name in one: told before the run, and nothing is written.
TEST_F(Capture, ReadOnlyFolderIsToldBeforeTheRun) {
    const std::string prefix = privateMountPrefix(directory);
    if (prefix.empty()) GTEST_SKIP() << "no private mounts here";
    fs::create_directories(directory / "ro");
    const std::string ro = (directory / "ro").string();
    fs::create_symlink("ro/w.wav", directory / "link.wav");
    const struct {
        std::string output, message;
    } cases[] = {
        {ro + "/w.wav", ro + "/w.wav: cannot write in folder '" + ro + "' (Read-only file system)"},
        {(directory / "link.wav").string(),
         (directory / "link.wav").string() + ": is a symbolic link to 'ro/w.wav', which does not exist"},
    };
    for (const auto& c : cases) {
        const Ran ran = shell(prefix + "\"mount -t tmpfs -o ro tmpfs " + ro + "; '" KEBABIA_CAPTURE "' --log '" +
                              (directory / "l").string() + "' --wav " + c.output + "; echo status \\$?\"");
        EXPECT_TRUE(contains(ran.output, "kebabia-capture: " + c.message)) << ran.output;
        EXPECT_TRUE(ran.output.ends_with("status 2\n")) << ran.output;
        EXPECT_FALSE(fs::exists(directory / "l"));
        EXPECT_TRUE(fs::is_symlink(directory / "link.wav"));
    }
}

// Stopped by a signal while it writes a video, after the log and the sound were whole: nothing replaces the
// old files, the temporary files go, and the signal ends the tool.
TEST_F(Capture, InterruptedReplacesNothing) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        { std::ofstream(directory / "l") << "old log"; }
        { std::ofstream(directory / "w.wav") << "old sound"; }
        const auto before = folderContents(directory);
        const std::string log = (directory / "l").string(), wav = (directory / "w.wav").string(),
                          video = (directory / "v.y4m").string();
        const char* arguments[] = {KEBABIA_CAPTURE, "--log", log.c_str(), "--wav", wav.c_str(), "--video",
                                   video.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, KEBABIA_CAPTURE, nullptr, nullptr, const_cast<char**>(arguments), environ), 0);
        // Once the temporary file has frames in it, the video is being written.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool writing = false;
        while (!writing && std::chrono::steady_clock::now() < limit) {
            for (const auto& entry : fs::directory_iterator(directory)) {
                std::error_code error;
                writing |= entry.path().filename().string().starts_with(".v.y4m.") &&
                           fs::file_size(entry.path(), error) > 10'000'000;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(writing);
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(folderContents(directory), before);
    }
}

// Standard output says what was written and what was not, and the status agrees with it: a still after
// the recording's end fails, and with it the run; a standard output that cannot be written is a failure.
TEST_F(Capture, ResultsTellTheTruth) {
    const struct {
        std::string arguments;
        int status;
        std::vector<std::string> said;
        bool logWritten;
    } cases[] = {
        {"--key-at 1510 --log l --png-at 99999 late.png", 1,
         {"kebabia-capture: writing late.png failed: the recording ends at tick 1510, before tick 99999\n",
          "the show: 27 frames drawn, ended by a key, final screen 80 x 25\n",
          "not written: late.png (the recording ends at tick 1510, before tick 99999)\n",
          "not written either, as a run replaces its files all together or not at all: l\n"},
         false},
        {"--key-at 1510 --log l >/dev/full", 1,
         {"kebabia-capture: standard output: No space left on device (the files were written)\n"}, true},
        {"--help >/dev/full", 1, {"kebabia-capture: standard output: No space left on device\n"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        fs::remove(directory / "l");
        // In braces, so that only standard output goes where the arguments say.
        const Ran ran = shell("cd '" + directory.string() + "' && { '" KEBABIA_CAPTURE "' " + c.arguments + "; }");
        EXPECT_EQ(ran.status, c.status) << ran.output;
        for (const std::string& part : c.said) EXPECT_TRUE(contains(ran.output, part)) << ran.output;
        EXPECT_FALSE(contains(ran.output, "status 0"));
        EXPECT_EQ(fs::exists(directory / "l"), c.logWritten);
        EXPECT_FALSE(fs::exists(directory / "late.png"));
    }
}
