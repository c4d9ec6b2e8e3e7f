// The recordings' own arithmetic: the colours as Y'CbCr, the two frame shapes, and the timeline that
// places screens, frames and samples.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "recording/take.h"
#include "recording/video_picture.h"

namespace {

using Recording::Shape;
using Recording::Ycc;

// BT.709 limited-range values worked out by hand from the matrix for some of the 16 colours.
TEST(VideoPicture, PaletteColoursInBt709LimitedRange) {
    const struct {
        Pc::Rgb rgb;
        Ycc ycc;
    } cases[] = {
        {{0x00, 0x00, 0x00}, {16, 128, 128}},  {{0xFF, 0xFF, 0xFF}, {235, 128, 128}},
        {{0xAA, 0xAA, 0xAA}, {162, 128, 128}}, {{0x00, 0x00, 0xAA}, {27, 203, 121}},
        {{0xAA, 0x00, 0x00}, {47, 111, 203}},  {{0xAA, 0x55, 0x00}, {99, 82, 169}},
        {{0x55, 0xFF, 0x55}, {193, 70, 60}},   {{0xFF, 0xFF, 0x55}, {224, 53, 135}},
    };
    for (const auto& c : cases) EXPECT_EQ(Recording::toYcc(c.rgb), c.ycc) << std::hex << c.rgb.packed();
}

// A picture of dots in random palette colours: every dot differs from its neighbours often enough to show a
// misplaced row, column or colour sample.
std::unique_ptr<TextPixels::Picture> randomPicture() {
    auto picture = std::make_unique<TextPixels::Picture>();
    std::mt19937 random(7);
    for (std::size_t i = 0; i < picture->size(); i += 3) {
        const Pc::Rgb c = Pc::Palette[random() % 16];
        (*picture)[i] = c.r;
        (*picture)[i + 1] = c.g;
        (*picture)[i + 2] = c.b;
    }
    return picture;
}

TEST(VideoPicture, DoubledShapeKeepsEveryDotWhole) {
    const auto picture = randomPicture();
    Recording::YuvFrame frame;
    Recording::toYuv(*picture, Shape::Doubled, frame);
    ASSERT_EQ(frame.width, 1440);
    ASSERT_EQ(frame.height, 800);
    ASSERT_EQ(frame.data.size(), 1440u * 800 * 3 / 2);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 720; ++x) {
            const Ycc c = Recording::toYcc(TextPixels::pixelAt(*picture, x, y));
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    ASSERT_EQ(frame.y()[(2 * y + dy) * 1440 + 2 * x + dx], c.y) << x << "," << y;
            ASSERT_EQ(frame.cb()[y * 720 + x], c.cb) << x << "," << y;
            ASSERT_EQ(frame.cr()[y * 720 + x], c.cr) << x << "," << y;
        }
    }
}

TEST(VideoPicture, SquareShapeStretchesRowsAndAveragesTheColourBetweenThem) {
    const auto picture = randomPicture();
    Recording::YuvFrame frame;
    Recording::toYuv(*picture, Shape::Square, frame);
    ASSERT_EQ(frame.width, 1440);
    ASSERT_EQ(frame.height, 1080);
    // 27 rows for every 10 rows of dots: seven of them 3 rows tall, three 2 rows tall.
    int twos = 0, threes = 0;
    for (int source = 0; source < 10; ++source) {
        int rows = 0;
        for (int y = 0; y < 27; ++y) rows += Recording::squareSourceRow(y) == source;
        (rows == 2 ? twos : rows == 3 ? threes : rows) += 1;
    }
    EXPECT_EQ(twos, 3);
    EXPECT_EQ(threes, 7);
    const std::vector<std::uint8_t> rgb = Recording::pictureRgb(*picture, {2, true});
    ASSERT_EQ(rgb.size(), 1440u * 1080 * 3);
    for (int y = 0; y < 1080; ++y) {
        const int source = Recording::squareSourceRow(y);
        for (int x = 0; x < 1440; ++x) {
            const Pc::Rgb dot = TextPixels::pixelAt(*picture, x / 2, source);
            ASSERT_EQ(frame.y()[y * 1440 + x], Recording::toYcc(dot).y) << x << "," << y;
            const std::uint8_t* p = &rgb[(std::size_t(y) * 1440 + x) * 3];
            ASSERT_EQ((Pc::Rgb{p[0], p[1], p[2]}), dot) << x << "," << y;
        }
    }
    for (int c = 0; c < 540; ++c) {
        for (int x = 0; x < 720; ++x) {
            const Ycc a = Recording::toYcc(TextPixels::pixelAt(*picture, x, Recording::squareSourceRow(2 * c)));
            const Ycc b = Recording::toYcc(TextPixels::pixelAt(*picture, x, Recording::squareSourceRow(2 * c + 1)));
            ASSERT_EQ(frame.cb()[c * 720 + x], (a.cb + b.cb + 1) / 2) << x << "," << c;
            ASSERT_EQ(frame.cr()[c * 720 + x], (a.cr + b.cr + 1) / 2) << x << "," << c;
        }
    }
}

// Stills and the animated kinds: every pixel is one dot's palette colour, the dots stretched by whole rows
// and columns, in order, each dot row and column shown.
TEST(VideoPicture, PictureShapesKeepEachDotsColour) {
    const auto picture = randomPicture();
    const struct {
        Recording::PictureShape shape;
        int width, height, aspectWidth, aspectHeight;
    } shapes[] = {
        {{1, false}, 720, 400, 20, 27},
        {{2, false}, 1440, 800, 20, 27},
        {{1, true}, 720, 540, 1, 1},
        {{2, true}, 1440, 1080, 1, 1},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
        const Recording::FrameSize size = Recording::pictureSize(s.shape);
        EXPECT_EQ(size.width, s.width);
        EXPECT_EQ(size.height, s.height);
        EXPECT_EQ(size.aspectWidth, s.aspectWidth);
        EXPECT_EQ(size.aspectHeight, s.aspectHeight);
        std::vector<std::uint8_t> indices;
        Recording::paletteIndices(*picture, s.shape, indices);
        ASSERT_EQ(indices.size(), std::size_t(s.width) * s.height);
        const std::vector<std::uint8_t> rgb = Recording::pictureRgb(*picture, s.shape);
        ASSERT_EQ(rgb.size(), indices.size() * 3);
        int lastRow = -1;
        for (int y = 0; y < s.height; ++y) {
            const int row = Recording::sourceRow(y, s.height);
            ASSERT_TRUE(row == lastRow || row == lastRow + 1) << y;
            lastRow = row;
            for (int x = 0; x < s.width; ++x) {
                const Pc::Rgb dot = TextPixels::pixelAt(*picture, x / s.shape.scale, row);
                const std::size_t at = std::size_t(y) * s.width + x;
                ASSERT_LT(indices[at], 16);
                ASSERT_EQ(Pc::Palette[indices[at]], dot) << x << "," << y;
                ASSERT_EQ((Pc::Rgb{rgb[3 * at], rgb[3 * at + 1], rgb[3 * at + 2]}), dot) << x << "," << y;
            }
        }
        EXPECT_EQ(lastRow, 399);
    }
}

// A show's timeline in small: the start-up screen at tick 0, frames at 720, 750 and 780, the end at 800.
Recording::Take smallTake(bool held) {
    Recording::Take take;
    for (const std::uint64_t tick : {0u, 720u, 750u, 780u, 800u}) {
        take.screens.push_back({tick, {}});
        take.screens.back().screen.cursorRow = int(take.screens.size());  // tells them apart
    }
    take.held = held;
    take.sampleRate = 48000;
    // The samples up to the sample of tick 800 (800 x 2048 x 48000 / 1193180, rounded up) and a fade's 98.
    take.sound.assign(65911 + 98, 0.25f);
    return take;
}

TEST(Take, ScreensByTickAndByFrame) {
    const Recording::Take take = smallTake(true);
    const struct {
        std::uint64_t tick;
        std::size_t screen;
    } ticks[] = {{0, 0}, {719, 0}, {720, 1}, {749, 1}, {750, 2}, {800, 4}, {5000, 4}};
    for (const auto& t : ticks) EXPECT_EQ(take.screenAtTick(t.tick), t.screen) << "tick " << t.tick;

    // At the show's rate frame k starts at tick 30 k: frame 24 is the first frame's, 23 the last before it.
    const struct {
        Recording::FrameRate rate;
        std::uint64_t frame;
        std::size_t screen;
    } frames[] = {
        {Recording::ShowRate, 23, 0},
        {Recording::ShowRate, 24, 1},
        {Recording::ShowRate, 25, 2},
        {Recording::ShowRate, 26, 3},
        {Recording::ShowRate, 27, 4},  // tick 810: the end came at 800
        // At 60 a second, tick 720 is at 1.23588 s: frame 74 starts at 1.2333 s, frame 75 at 1.25 s.
        {{60, 1}, 74, 0},
        {{60, 1}, 75, 1},
        // Tick 750 is at 1.28738 s: frame 77 at 1.2833 s, frame 78 at 1.3 s.
        {{60, 1}, 77, 1},
        {{60, 1}, 78, 2},
    };
    for (const auto& f : frames)
        EXPECT_EQ(take.screenAtFrame(f.frame, f.rate), f.screen) << "frame " << f.frame << " at " << f.rate.numerator;
}

TEST(Take, LengthsWithAndWithoutTheHold) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "not held");
        const Recording::Take take = smallTake(held);
        const std::uint64_t samples = 66009 + (held ? 96000 : 0);
        EXPECT_EQ(take.totalSamples(), samples);
        EXPECT_EQ(take.lastTick(), held ? 800u + 1166 : 800u);  // 2 s is 1165.2 ticks
        for (const Recording::FrameRate rate : {Recording::ShowRate, Recording::FrameRate{25, 1}}) {
            // The frames cover the samples, and not one frame more.
            const std::uint64_t frames = take.frameCount(rate);
            const double seconds = double(samples) / 48000;
            const double frameSeconds = double(rate.denominator) / double(rate.numerator);
            EXPECT_GE(double(frames) * frameSeconds, seconds);
            EXPECT_LT(double(frames - 1) * frameSeconds, seconds);
            // The video's sound is as long as its frames, to the sample, silent after the sound.
            const std::vector<float> sound = take.soundFor(frames, rate);
            EXPECT_NEAR(double(sound.size()), double(frames) * frameSeconds * 48000, 1.0);
            EXPECT_EQ(sound[66008], 0.25f);
            EXPECT_EQ(sound[66009], 0.0f);
            EXPECT_EQ(sound.back(), 0.0f);
        }
    }
}

}  // namespace
