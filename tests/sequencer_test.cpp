// The music sequencer: its tables and the step it composes for every frame.
#include <gtest/gtest.h>

#include "driver/data_stream.h"
#include "driver/music_sequencer.h"
#include "platform/music_string.h"

namespace {
// The sequencer's 30 lines of the built-in data, read alone.
MusicTables loadTables() {
    DataStream data(std::span(DataStream::Lines).subspan(4, 30));
    MusicTables music;
    loadMusicTables(music, data);
    return music;
}
}  // namespace

// Each worked out by hand from the data lines: the part's character for the block (frame / 16) picks the
// pattern, the step (frame AND 15) picks the character of each voice's octave and note strings.
TEST(Sequencer, StepExamples) {
    const MusicTables music = loadTables();
    struct Case {
        int part, frame;
        const char* step;
    };
    const Case cases[] = {
        {0, 0, "o3d64o2d64o1d64"},    // part 0 block 0 'b': pattern 2, step 0
        {0, 1, "o3p64o2p64o1p64"},    // three rests still make three slots
        {0, 4, "o1d64o2p64o1p64"},    // pattern 2, step 4: the first voice alone
        {0, 15, "o3p64o2p64o1p64"},   // the 16th characters of pattern 2
        {0, 64, "o3a64o3a64o1a64"},   // block 4 '@': pattern 0, step 0
        {0, 70, "o4d64o4d64o2d64"},   // pattern 0, step 6
        {0, 79, "o2c64o1c64o1g64"},   // pattern 0, step 15
        {0, 86, "o4d64o4f64o4a64"},   // block 5 'a': pattern 1, step 6
        {1, 6, "o1d64o1d64o1d64"},    // part 1 block 0 'c': pattern 3, step 6
        {1, 66, "o1F64o1F64o1F64"},   // block 4 'd': pattern 4; upper case reaches the player unchanged
        {1, 76, "o3A64o3C64o3f64"},   // pattern 4, step 12
        {2, 4, "o1d64o2p64o1p64"},    // part 2 block 0 'b': pattern 2, unlike part 1's block 0
        {2, 70, "o1F64o1F64o1F64"},   // block 4 'd': pattern 4, as in part 1
        {2, 134, "o1d64o1d64o1d64"},  // block 8 'c': pattern 3
        {3, 6, "o1d64o1d64o1d64"},    // part 3 block 0 'c': pattern 3
        {3, 70, "o4d64o4d64o2d64"},   // block 4 '@': pattern 0
        {3, 150, "o4d64o4f64o4a64"},  // block 9 'a': pattern 1
        {3, 230, "o1F64o1F64o1F64"},  // block 14 'd': pattern 4
        {3, 255, "o1f64o1f64o1f64"},  // the last step of the show
    };
    for (const Case& c : cases) EXPECT_EQ(composeStep(music, c.part, c.frame), c.step) << c.part << "/" << c.frame;
}

TEST(Sequencer, EveryStepIsThreeSixtyFourthsThePlayerAccepts) {
    const MusicTables music = loadTables();
    Platform::MusicSettings settings = Platform::parseMusic(StartString, {}).settings;
    for (int part = 0; part < 4; ++part) {
        for (int frame = 0; frame < 256; ++frame) {
            const std::string step = composeStep(music, part, frame);
            ASSERT_EQ(step.size(), 15u);
            const Platform::ParsedMusic parsed = Platform::parseMusic(step, settings);
            ASSERT_TRUE(parsed.error.empty()) << step << ": " << parsed.error;
            ASSERT_EQ(parsed.entries.size(), 3u) << step;
            for (const Platform::QueueEntry& e : parsed.entries) ASSERT_EQ(e.ticks, 10) << step;
        }
    }
}
