// The music sequencer: its tables and the step it composes for every frame.
#include <gtest/gtest.h>

#include "driver/data_stream.h"
#include "driver/music_sequencer.h"
#include "platform/music_string.h"

namespace {
void loadTables() {
    DataStream::rewind();
    for (int i = 0; i < 32; ++i) readInteger();
    loadMusicTables();
}
}  // namespace

TEST(Sequencer, StepExamples) {
    loadTables();
    struct Case { int part, frame; const char* step; };
    const Case cases[] = {
        {0, 0, "o3d64o2d64o1d64"},   // pattern 2, step 1
        {0, 1, "o3p64o2p64o1p64"},   // three rests still make three slots
        {1, 66, "o1F64o1F64o1F64"},  // upper case reaches the player unchanged
        {3, 255, "o1f64o1f64o1f64"},
        {0, 15, "o3p64o2p64o1p64"},  // the 16th characters of pattern 2
        {0, 64, "o3a64o3a64o1a64"},  // block 4: pattern 0, step 1
        {0, 79, "o2c64o1c64o1g64"},  // pattern 0, step 16
    };
    for (const Case& c : cases) EXPECT_EQ(composeStep(c.part, c.frame), c.step) << c.part << "/" << c.frame;
}

TEST(Sequencer, PatternsPerPart) {
    const int patterns[4][16] = {{2, 2, 2, 2, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1},
                                 {3, 3, 3, 3, 4, 4, 4, 4, 3, 3, 3, 3, 4, 4, 4, 4},
                                 {2, 2, 2, 2, 4, 4, 4, 4, 3, 3, 3, 3, 4, 4, 4, 4},
                                 {3, 3, 3, 3, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 4, 4}};
    ASSERT_EQ(PatternString.size(), 64u);
    for (int q = 0; q < 4; ++q) {
        for (int b = 0; b < 16; ++b) {
            const char c = PatternString[16 * q + b];
            EXPECT_EQ(c & 15, patterns[q][b]) << "part " << q << " block " << b;
            EXPECT_TRUE(c == '@' || (c >= 'a' && c <= 'd')) << c;
        }
    }
    loadTables();
    for (int frame = 64; frame < 256; ++frame) EXPECT_EQ(composeStep(1, frame), composeStep(2, frame)) << frame;
    EXPECT_NE(composeStep(1, 0), composeStep(2, 0));
}

TEST(Sequencer, EveryStepIsThreeSixtyFourthsThePlayerAccepts) {
    loadTables();
    MusicQueue::MusicSettings settings = MusicQueue::parseMusic(StartString, {}).settings;
    for (int part = 0; part < 4; ++part) {
        for (int frame = 0; frame < 256; ++frame) {
            const std::string step = composeStep(part, frame);
            ASSERT_EQ(step.size(), 15u);
            const MusicQueue::ParsedMusic parsed = MusicQueue::parseMusic(step, settings);
            ASSERT_TRUE(parsed.error.empty()) << step << ": " << parsed.error;
            ASSERT_EQ(parsed.entries.size(), 3u) << step;
            for (const MusicQueue::Entry& e : parsed.entries) ASSERT_EQ(e.ticks, 10) << step;
        }
    }
}
