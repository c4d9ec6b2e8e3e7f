// The whole show on the virtual clock: its frames and their start ticks, the farewell, the key exits.
#include <gtest/gtest.h>

#include "driver/music_sequencer.h"
#include "tests/support/demo_run.h"
#include "tests/support/test_peers.h"

namespace {

std::string screenRow(const Pc::ScreenSnapshot& screen, int row) {
    std::string text;
    for (int column = 0; column < 80; ++column) text += char(screen.character(row, column));
    return text;
}

void expectBlankScreen(const DemoRun& run) {
    ASSERT_EQ(run.finalScreen.rows, 25);
    for (int n = 0; n < 2000; ++n) {
        ASSERT_EQ(run.finalScreen.cells[2 * n], ' ') << "cell " << n;
        ASSERT_EQ(run.finalScreen.cells[2 * n + 1], 0x07) << "cell " << n;
    }
    EXPECT_TRUE(run.finalScreen.cursorVisible);
    EXPECT_EQ(run.finalScreen.cursorRow, 1);
    EXPECT_EQ(run.finalScreen.cursorColumn, 1);
}

}  // namespace

TEST(DemoRun, DrawsAllFramesThirtyTicksApart) {
    const DemoRun run = runDemo();
    const std::unique_ptr<Demo> tables = startedDemo();
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.stalled);
    ASSERT_EQ(run.frames.size(), 1024u);
    for (std::size_t k = 0; k < run.frames.size(); ++k) {
        const FrameRecord& f = run.frames[k];
        ASSERT_EQ(f.part, int(k / 256)) << "frame " << k;
        ASSERT_EQ(f.frame, int(k % 256)) << "frame " << k;
        ASSERT_EQ(f.tick, eventTick(k)) << "frame " << k;
        ASSERT_EQ(f.step, composeStep(tables->music, f.part, f.frame)) << "frame " << k;
    }
    EXPECT_EQ(run.frames[0].step, "o3d64o2d64o1d64");
    // The lead-in: a whole rest and a 1/64 rest; then three notes of 10 ticks a step.
    ASSERT_GE(run.notes.size(), 5u);
    EXPECT_EQ(run.notes[0].tick, 0u);
    EXPECT_EQ(run.notes[0].entry.ticks, 720);
    EXPECT_EQ(run.notes[0].entry.divisor, 0);
    EXPECT_EQ(run.notes[1].tick, 720u);
    EXPECT_EQ(run.notes[1].entry.ticks, 10);
    for (std::size_t i = 2; i < run.notes.size(); ++i) {
        ASSERT_EQ(run.notes[i].tick, 730 + 10 * (i - 2)) << "note " << i;
        ASSERT_EQ(run.notes[i].entry.ticks, 10) << "note " << i;
    }
    // The last step's notes are queued, and then the farewell ends the program at once.
    EXPECT_EQ(run.notes.size(), 2 + 3 * 1023u);
}

TEST(DemoRun, TheSameEveryTime) {
    const DemoRun a = runDemo();
    const DemoRun b = runDemo();
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (std::size_t k = 0; k < a.frames.size(); ++k) ASSERT_EQ(a.frames[k].cells, b.frames[k].cells) << "frame " << k;
    EXPECT_EQ(a.finalScreen, b.finalScreen);
}

TEST(DemoRun, FarewellScreen) {
    const DemoRun run = runDemo();
    ASSERT_TRUE(run.farewell);
    ASSERT_EQ(run.finalScreen.rows, 25);
    EXPECT_EQ(screenRow(run.finalScreen, 0), "kux" + std::string(77, ' '));
    for (int n = 0; n < 2000; ++n) {
        ASSERT_EQ(run.finalScreen.cells[2 * n + 1], 0x07) << "cell " << n;
        if (n >= 3) {
            ASSERT_EQ(run.finalScreen.cells[2 * n], ' ') << "cell " << n;
        }
    }
    EXPECT_EQ(run.finalScreen.cursorRow, 2);
    EXPECT_EQ(run.finalScreen.cursorColumn, 1);
    EXPECT_TRUE(run.finalScreen.cursorVisible);
}

TEST(DemoRun, StartUpLettersDuringTheLeadIn) {
    Platform::HeadlessScript script;
    script.keys.push_back({100, "x"});
    const DemoRun run = runDemo(script);
    EXPECT_TRUE(run.frames.empty());
    ASSERT_EQ(run.shown.rows, 50);
    EXPECT_FALSE(run.shown.cursorVisible);
    EXPECT_EQ(screenRow(run.shown, 0), "kebabia" + std::string(73, ' '));
    for (int n = 80; n < 4000; ++n) ASSERT_EQ(run.shown.cells[2 * n], ' ') << "cell " << n;
    expectBlankScreen(run);  // restoreDisplay: back to 80 x 25, cleared
}

struct KeyCase {
    const char* name;
    Platform::HeadlessScript script;
    std::size_t frames;  // frames drawn before the program ends
    bool farewell;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyExit : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyExit, EndsWhereItShould) {
    const KeyCase& c = GetParam();
    const DemoRun run = runDemo(c.script);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.frames.size(), c.frames);
    EXPECT_EQ(run.farewell, c.farewell);
    if (!c.farewell) {
        expectBlankScreen(run);
    }
}

Platform::HeadlessScript keysAt(std::vector<Platform::ScriptedKey> keys, std::vector<std::string> start = {}) {
    Platform::HeadlessScript script;
    script.keys = std::move(keys);
    script.startKeys = std::move(start);
    return script;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyExit,
    testing::Values(KeyCase{"DuringTheLeadIn", keysAt({{100, "x"}}), 0, false},
                    // Buffered during start-up: no wait ends for it; the first poll, after frame 0, reads it.
                    KeyCase{"DuringStartUp", keysAt({}, {"x"}), 1, false},
                    KeyCase{"BetweenFrames", keysAt({{eventTick(5) + 7, "x"}}), 6, false},
                    // At an event's own tick the event comes first: that frame is drawn, then the key read.
                    KeyCase{"AtAnEventTick", keysAt({{eventTick(5), "x"}}), 6, false},
                    KeyCase{"ExtendedKey", keysAt({{eventTick(2) + 1, std::string("\0H", 2)}}), 3, false},
                    // Shift alone ends the wait but reads nothing: the show goes on.
                    KeyCase{"ShiftAlone", keysAt({{100, ""}, {eventTick(300) + 3, ""}}), 1024, true},
                    // A key while the last frame is drawn: the handler goes on into the farewell first.
                    KeyCase{"AtTheLastFrame", keysAt({{eventTick(1023), "x"}}), 1024, true}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

namespace {
// Lets the clock run on while a key is being read until the play event is raised, so that it is pending at
// the dispatch point between the read and endProgram.
void eventWhileReading(Platform::Machine& machine) {
    Platform::MusicQueue& music = machine.music;
    while (!Platform::MusicQueueTestPeer::eventPending(music) &&
           music.ticksToNextChange() != Platform::MusicQueue::Never) {
        music.advanceTicks(music.ticksToNextChange());
    }
}
}  // namespace

TEST(KeyExitWithPendingEvent, RunsOneMoreFrameFirst) {
    // Between events 5 and 6 the key is read; while it is, the clock runs on to event 6, which the last
    // dispatch point serves before endProgram.
    const DemoRun run = runDemo(keysAt({{eventTick(5) + 15, "x"}}), eventWhileReading);
    EXPECT_EQ(run.frames.size(), 7u);
    EXPECT_FALSE(run.farewell);
    expectBlankScreen(run);
}

TEST(KeyExitWithPendingEvent, TheLastFrameGoesOnIntoTheFarewell) {
    const DemoRun run = runDemo(keysAt({{eventTick(1022) + 25, "x"}}), eventWhileReading);
    EXPECT_EQ(run.frames.size(), 1024u);
    EXPECT_TRUE(run.farewell);
}
