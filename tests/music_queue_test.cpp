// The player: music strings, durations and tones, the queue, the play event and the waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/music_string.h"
#include "platform/services.h"
#include "tests/support/headless_program.h"
#include "tests/support/test_peers.h"

using Platform::MusicQueue;
using Platform::MusicQueueTestPeer;
using Platform::parseMusic;
using Entry = MusicQueue::Entry;

TEST(MusicArithmetic, Durations) {
    struct Case {
        int tempo, n, ticks;
    };
    const Case cases[] = {{200, 64, 10}, {200, 1, 720}, {120, 4, 300}, {255, 64, 7}, {32, 1, 4500}, {200, 3, 240}};
    for (const Case& c : cases) EXPECT_EQ(Platform::noteTicks(c.tempo, c.n), c.ticks) << c.tempo << " " << c.n;
}

TEST(MusicArithmetic, Tones) {
    struct Case {
        int octave, semitone;
        double hz;
    };
    const Case cases[] = {
        {2, 9, 440.125},    // A2 = 440 Hz: divisor 2711
        {6, 0, 4186.596},   // C6 = 4186: divisor 285
        {6, 11, 7954.533},  // B6 = 7902: divisor 150 (the highest tone)
        {0, 0, 65.002},     // C0 = 4186 / 64 = 65.4 -> 65: divisor 18356
        {3, 2, 587.195},    // D3 = 4699 / 8 = 587.4 -> 587
        {5, 1, 2221.937},   // C#5 = 4435 / 2 = 2217.5 -> 2218, half up
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Pc::toneHz(Platform::noteDivisor(c.octave, c.semitone)), c.hz, 0.0005)
            << "octave " << c.octave << " semitone " << c.semitone;
    }
}

TEST(MusicStrings, CaseBlanksAndSettingsThatPersist) {
    const Platform::ParsedMusic start = parseMusic("MB ml T200 p1 P64", {});
    ASSERT_TRUE(start.error.empty()) << start.error;
    EXPECT_TRUE(start.settings.background);
    ASSERT_EQ(start.entries.size(), 2u);
    EXPECT_EQ(start.entries[0].ticks, 720);
    EXPECT_EQ(start.entries[1].ticks, 10);

    // The next string keeps tempo, style and background; "F" and "f" are the same note.
    const Platform::ParsedMusic step = parseMusic("o1F64 o1f64", start.settings);
    ASSERT_EQ(step.entries.size(), 2u);
    EXPECT_EQ(step.entries[0].ticks, 10);
    EXPECT_EQ(step.entries[0].divisor, step.entries[1].divisor);
    EXPECT_EQ(step.entries[0].divisor, Platform::noteDivisor(1, 5));

    // Without legato a note sounds 7/8 of its length and rests for the remainder.
    const Platform::ParsedMusic normal = parseMusic("t120 l4 c", {});
    ASSERT_EQ(normal.entries.size(), 2u);
    EXPECT_EQ(normal.entries[0].ticks + normal.entries[1].ticks, 300);
    EXPECT_EQ(normal.entries[1].divisor, 0);

    const Platform::ParsedMusic extras = parseMusic("ml o2 a# b- > c < n34 c4.", {});
    ASSERT_TRUE(extras.error.empty()) << extras.error;
    EXPECT_EQ(extras.entries[0].divisor, Platform::noteDivisor(2, 10));
    EXPECT_EQ(extras.entries[1].divisor, Platform::noteDivisor(2, 10));
    EXPECT_EQ(extras.entries[2].divisor, Platform::noteDivisor(3, 0));
    EXPECT_EQ(extras.entries[3].divisor, Platform::noteDivisor(2, 9));  // note 34 = A2
    EXPECT_EQ(extras.entries[4].ticks, 450);                            // dotted quarter at 120
}

TEST(MusicStrings, OctaveStepsStopAtTheEnds) {
    struct Case {
        const char* text;
        int octave;
    };
    const Case cases[] = {{"o0<c", 0}, {"o1<<c", 0}, {"o6>c", 6}, {"o5>>c", 6}, {"o3<>>c", 4}};
    for (const Case& c : cases) {
        const Platform::ParsedMusic parsed = parseMusic(c.text, {});
        ASSERT_TRUE(parsed.error.empty()) << c.text << ": " << parsed.error;
        EXPECT_EQ(parsed.settings.octave, c.octave) << c.text;
        EXPECT_EQ(parsed.entries.at(0).divisor, Platform::noteDivisor(c.octave, 0)) << c.text;
    }
}

TEST(MusicStrings, BadStringsChangeNothing) {
    const Platform::MusicSettings before = parseMusic("t200", {}).settings;
    for (const char* bad : {"x", "mx", "t31", "t256", "o7", "p0", "p65", "c65", "l0", "t", "o", "n85", "c-", "o6b+"}) {
        const Platform::ParsedMusic parsed = parseMusic(std::string("o0 ") + bad, before);
        EXPECT_FALSE(parsed.error.empty()) << bad;
        EXPECT_TRUE(parsed.entries.empty()) << bad;
        EXPECT_EQ(parsed.settings.tempo, 200) << bad;
        EXPECT_EQ(parsed.settings.octave, before.octave) << bad;
    }
}

namespace {

std::vector<std::uint64_t> raised;
std::vector<std::uint64_t> handled;
std::vector<std::pair<std::uint64_t, Entry>> started;
struct Record : MusicQueue::Observer {
    void noteStarted(std::uint64_t tick, Entry entry) override { started.emplace_back(tick, entry); }
    void eventRaised(std::uint64_t tick) override { raised.push_back(tick); }
} record;

Platform::HeadlessScript keyAt(std::uint64_t tick) {
    Platform::HeadlessScript script;
    script.keys = {{tick, "x"}};
    return script;
}

ProgramResult runRecorded(void (*entry)(Platform::Machine&), Platform::HeadlessScript script = {}) {
    raised.clear();
    handled.clear();
    started.clear();
    return runOnHeadless(
        [entry](Platform::Machine& m) {
            m.music.setObserver(&record);
            entry(m);
        },
        script);
}

// The main loop of a program: dispatch, wait, dispatch, poll, until a key is read.
void mainLoop(Platform::Machine& m) {
    for (;;) {
        checkEvents(m);
        waitKeyOrEvent(m);
        checkEvents(m);
        if (!readKey(m).empty()) break;
    }
    endProgram(m);
}

}  // namespace

TEST(PlayEvent, FiresAsTheLastQueuedNoteStarts) {
    runRecorded(
        [](Platform::Machine& m) {
            setPlayHandler(m, 1, [&m] {
                handled.push_back(m.music.now());
                if (handled.size() < 3) playMusic(m, "c64d64e64");
            });
            enablePlayEvent(m);
            playMusic(m, "mbmlt200p1p64");
            mainLoop(m);
        },
        keyAt(2000));
    EXPECT_EQ(raised, (std::vector<std::uint64_t>{720, 750, 780}));
    EXPECT_EQ(handled, (std::vector<std::uint64_t>{720, 750, 780}));
    // After the last note the queue is empty and the player falls silent.
    ASSERT_EQ(started.size(), 2u + 6u);
    EXPECT_EQ(started.back().first, 780u);
}

TEST(PlayEvent, ThresholdCountsTheEntryBeingTaken) {
    runRecorded(
        [](Platform::Machine& m) {
            setPlayHandler(m, 3, [&m] { handled.push_back(m.music.now()); });
            enablePlayEvent(m);
            playMusic(m, "mbmlt200c64d64e64f64g64");  // taken with 5, 4, 3, 2, 1 waiting
            mainLoop(m);
        },
        keyAt(1000));
    EXPECT_EQ(raised, (std::vector<std::uint64_t>{20}));
    EXPECT_EQ(handled, (std::vector<std::uint64_t>{20}));
}

// A clock that the waits drive sleeps to the next moment the main thread must see: the event's raise as the
// queue stands, or the next change while playMusic waits. Told one tick less, nothing is raised; told the
// rest, the event is.
TEST(PlayEvent, TheNextWakeIsTheRaiseAsTheQueueStands) {
    using Platform::MusicQueue;
    const struct {
        int threshold;
        std::vector<std::uint16_t> lengths;  // queued, the first starting the idle player
        std::uint64_t wake;
    } cases[] = {
        {1, {10, 20, 30}, 30},       // the last one starts after the first two
        {1, {10}, MusicQueue::Never},  // nothing waits: only more music can raise it
        {3, {10, 20, 30, 40, 50}, 30},  // the third is taken with 3 waiting
        {3, {10, 20, 30}, MusicQueue::Never},
        {2, {7, 1, 1, 5}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << ", " << c.lengths.size() << " entries");
        MusicQueue player([] {});
        player.setHandler(c.threshold, [] {});
        player.enableEvent();
        std::vector<MusicQueue::Entry> entries;
        for (const std::uint16_t ticks : c.lengths) entries.push_back({ticks, 1000});
        player.enqueue(entries);
        EXPECT_EQ(player.ticksToNextWake(), c.wake);
        if (c.wake == MusicQueue::Never) continue;
        player.advanceTicks(c.wake - 1);
        EXPECT_FALSE(player.eventReady());
        player.advanceTicks(1);
        EXPECT_TRUE(player.eventReady());
    }
    // Off, nothing raises it; while playMusic waits, every entry taken wakes it; idle, nothing comes.
    MusicQueue player([] {});
    const MusicQueue::Entry two[] = {{10, 1000}, {20, 1000}};
    player.enqueue(two);
    EXPECT_EQ(player.ticksToNextWake(), MusicQueue::Never);
    player.setMainWaits(true);
    EXPECT_EQ(player.ticksToNextWake(), 10u);
    player.advanceTicks(40);
    EXPECT_EQ(player.ticksToNextWake(), MusicQueue::Never);
}

// What a clock that the waits drive may tell the player before the main thread must act: up to the raise;
// once raised, and while it is served with nothing queued, up to the tick before the sounding entry ends;
// nothing holds an idle player, or one that playMusic waits for.
TEST(PlayEvent, ThePlayerIsHeldWhereTheMainThreadMustAct) {
    using Platform::MusicQueue;
    MusicQueue player([] {});
    player.setHandler(1, [] {});
    player.enableEvent();
    EXPECT_EQ(player.ticksToHold(), MusicQueue::Never) << "idle";
    const MusicQueue::Entry step[] = {{10, 1000}, {10, 1000}, {10, 1000}};
    player.enqueue(step);
    EXPECT_EQ(player.ticksToHold(), 20u) << "to the raise, as the last entry starts";
    player.advanceTicks(20);
    ASSERT_TRUE(player.eventReady());
    EXPECT_EQ(player.ticksToHold(), 9u) << "raised, nothing queued: to the tick before the entry ends";
    player.setMainWaits(true);
    EXPECT_EQ(player.ticksToHold(), MusicQueue::Never) << "playMusic waits: every entry taken wakes it";
    player.setMainWaits(false);
    player.enqueue(step);
    EXPECT_EQ(player.ticksToHold(), 30u) << "the next step queued: to its raise";
}

TEST(PlayEvent, OffRaisesNothing) {
    runRecorded(
        [](Platform::Machine& m) {
            setPlayHandler(m, 1, [&m] { handled.push_back(m.music.now()); });
            playMusic(m, "mbmlt200p64p64");
            mainLoop(m);
        },
        keyAt(100));
    EXPECT_TRUE(raised.empty());
    EXPECT_TRUE(handled.empty());
}

TEST(PlayEvent, OneTickEntriesEachTakeTheirTick) {
    // At tempo 255 a normal 1/64 is 6 ticks of tone and 1 of silence: the one-tick rests start and end on
    // their own ticks, and the last of them raises the event.
    runRecorded(
        [](Platform::Machine& m) {
            setPlayHandler(m, 1, [&m] { handled.push_back(m.music.now()); });
            enablePlayEvent(m);
            playMusic(m, "mbmnt255c64c64");
            mainLoop(m);
        },
        keyAt(100));
    ASSERT_EQ(started.size(), 4u);
    const std::uint64_t ticks[] = {0, 6, 7, 13};
    const std::uint16_t lengths[] = {6, 1, 6, 1};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(started[i].first, ticks[i]) << "entry " << i;
        EXPECT_EQ(started[i].second.ticks, lengths[i]) << "entry " << i;
    }
    EXPECT_EQ(raised, (std::vector<std::uint64_t>{13}));
    EXPECT_EQ(handled, (std::vector<std::uint64_t>{13}));
}

TEST(PlayEvent, HeldWhileTheHandlerRunsAndMergedOnce) {
    // The handler lets the clock run through two raises of its own; both set the one pending bit, which the
    // next dispatch point after the handler serves once, as the raise that set it: the first of the two.
    static std::vector<std::uint64_t> served;
    served.clear();
    runRecorded(
        [](Platform::Machine& m) {
            setPlayHandler(m, 1, [&m] {
                handled.push_back(m.music.now());
                served.push_back(m.music.servedEventTick());
                if (handled.size() == 1) {
                    playMusic(m, "p64");
                    m.music.advanceTicks(10);  // raise: "p64" is the only entry left
                    playMusic(m, "p64");
                    m.music.advanceTicks(10);  // raise again while held
                    EXPECT_TRUE(MusicQueueTestPeer::eventPending(m.music));
                }
            });
            enablePlayEvent(m);
            playMusic(m, "mbmlt200p64p64");
            mainLoop(m);
        },
        keyAt(200));
    EXPECT_EQ(raised, (std::vector<std::uint64_t>{10, 20, 30}));
    EXPECT_EQ(handled, (std::vector<std::uint64_t>{10, 30}));
    EXPECT_EQ(served, (std::vector<std::uint64_t>{10, 20}));
}

TEST(PlayEvent, AHandlerThatOutlastsItsStepPausesTheMusic) {
    runRecorded(
        [](Platform::Machine& m) {
            setPlayHandler(m, 1, [&m] {
                handled.push_back(m.music.now());
                if (handled.size() == 1) {
                    m.music.advanceTicks(50);  // a slow frame: the queue runs dry meanwhile
                    playMusic(m, "c64c64");
                } else if (handled.size() == 2) {
                    playMusic(m, "c64c64");
                }
            });
            enablePlayEvent(m);
            playMusic(m, "mbmlt200p64p64");
            mainLoop(m);
        },
        keyAt(500));
    // Event at 10; the rest ended at 20 and the player stopped; queuing at 60 starts it again.
    ASSERT_GE(started.size(), 4u);
    EXPECT_EQ(started[2].first, 60u);
    EXPECT_EQ(handled, (std::vector<std::uint64_t>{10, 70, 90}));
}

TEST(MusicQueueCapacity, PlayMusicWaitsOnlyWhileFull) {
    static std::uint64_t returnedAt = 0;
    static int countAfter = 0;
    runRecorded([](Platform::Machine& m) {
        playMusic(m, "mbmlt200");
        std::string forty;
        for (int i = 0; i < 40; ++i) forty += "c64";
        playMusic(m, forty);  // one sounds at once, 38 wait, the 40th waits for a free place
        returnedAt = m.music.now();
        countAfter = MusicQueueTestPeer::noteCount(m.music);
        endProgram(m);
    });
    EXPECT_EQ(returnedAt, 10u);
    EXPECT_EQ(countAfter, 38);
}

TEST(MusicQueueCapacity, ForegroundWaitsForTheEnd) {
    static std::uint64_t returnedAt = 0;
    runRecorded([](Platform::Machine& m) {
        playMusic(m, "mlt200c64d64");
        returnedAt = m.music.now();
    });
    EXPECT_EQ(returnedAt, 20u);
}

TEST(Waits, KeysAndModifiers) {
    static std::vector<std::string> keys;
    static std::vector<std::uint64_t> woke;
    keys.clear();
    woke.clear();
    Platform::HeadlessScript script;
    script.startKeys = {"s"};
    script.keys = {{100, ""}, {200, "a"}, {300, std::string("\0K", 2)}};
    runOnHeadless(
        [](Platform::Machine& m) {
            for (int i = 0; i < 3; ++i) {
                waitKeyOrEvent(m);  // the buffered "s" does not end a wait
                woke.push_back(m.music.now());
            }
            for (std::string k = readKey(m); !k.empty(); k = readKey(m)) keys.push_back(k);
        },
        script);
    EXPECT_EQ(woke, (std::vector<std::uint64_t>{100, 200, 300}));
    EXPECT_EQ(keys, (std::vector<std::string>{"s", "a", std::string("\0K", 2)}));
}

TEST(Waits, TheKeyboardHoldsFifteenKeysAndLosesTheRestUntilSomeAreRead) {
    static std::vector<std::string> keys;
    keys.clear();
    Platform::HeadlessScript script;
    for (char c = 'a'; c < 'a' + 17; ++c) script.startKeys.push_back(std::string(1, c));
    script.keys = {{50, "z"}};
    runOnHeadless(
        [](Platform::Machine& m) {
            for (std::string k = readKey(m); !k.empty(); k = readKey(m)) keys.push_back(k);
            keys.push_back("|");
            waitKeyOrEvent(m);  // the key at tick 50 finds room again
            keys.push_back(readKey(m));
        },
        script);
    std::vector<std::string> expected;
    for (char c = 'a'; c < 'a' + 15; ++c) expected.push_back(std::string(1, c));
    expected.push_back("|");
    expected.push_back("z");
    EXPECT_EQ(keys, expected);
}

namespace {
// Counts the player's calls to wake the main thread, which a real-time clock's waits depend on.
struct CountingDisplay : Platform::HeadlessDisplay {
    std::atomic<int> wakes{0};
    void wake() override {
        ++wakes;
        HeadlessDisplay::wake();
    }
};
CountingDisplay* counting = nullptr;
}  // namespace

TEST(Waits, ThePlayerWakesAPlayMusicThatWaits) {
    struct Case {
        const char* name;
        void (*entry)(Platform::Machine&);
    };
    const Case cases[] = {
        {"a full queue",
         [](Platform::Machine& m) {
             std::string forty = "mbmlt200";
             for (int i = 0; i < 40; ++i) forty += "c64";
             playMusic(m, forty);
         }},
        {"foreground music", [](Platform::Machine& m) { playMusic(m, "mlt200c64d64"); }},
    };
    // The player is driven from a thread of its own, as the show's timer or device drives it (on the main
    // thread there is no wait to wake): a tick every 20 microseconds.
    struct ThreadClock final : Platform::Clock {
        std::thread thread;
        std::atomic<bool> quit{false};
        ~ThreadClock() override { stop(); }
        void start(Platform::MusicQueue& player) override {
            thread = std::thread([this, &player] {
                while (!quit) {
                    player.advanceTicks(1);
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
                }
            });
        }
        void stop() override {
            quit = true;
            if (thread.joinable()) thread.join();
        }
        std::string describe() const override { return "a thread"; }
    };
    for (const Case& c : cases) {
        CountingDisplay display;
        ThreadClock clock;
        Platform::runProgram(display, clock, c.entry);
        EXPECT_GT(display.wakes, 0) << c.name;
    }
}

TEST(Waits, APendingEventStillShowsTheScreen) {
    CountingDisplay display;
    counting = &display;
    static int showsBefore = 0, showsAfter = 0;
    Platform::VirtualClock clock;
    Platform::runProgram(display, clock, [](Platform::Machine& m) {
        setPlayHandler(m, 1, [&m] {});
        enablePlayEvent(m);
        playMusic(m, "mbmlt200p64");  // the only entry, taken at once: the event is pending
        printText(m, "shown");
        showsBefore = counting->shows();
        waitKeyOrEvent(m);
        showsAfter = counting->shows();
    });
    EXPECT_EQ(showsAfter, showsBefore + 1);
    EXPECT_EQ(display.shown().cells[0], 's');
    counting = nullptr;
}

namespace {
using SteadyClock = std::chrono::steady_clock;

// The virtual clock's ticks, heard at moments the test chooses.
struct HeardClock final : Platform::Clock {
    Platform::VirtualClock ticks;
    std::function<std::optional<SteadyClock::time_point>(std::uint64_t)> heard;
    void start(MusicQueue& player) override { ticks.start(player); }
    void stop() override { ticks.stop(); }
    std::string describe() const override { return "heard clock"; }
    bool passesByItself() const override { return false; }
    bool moveOn(std::uint64_t limit) override { return ticks.moveOn(limit); }
    std::optional<SteadyClock::time_point> heardAt(std::uint64_t tick) const override { return heard(tick); }
};

// Each show: when, for the event of which tick, and the frame number the screen held.
struct Shown {
    SteadyClock::time_point at;
    std::uint64_t tick;
    int frame;
};
struct ShowLog final : Platform::HeadlessDisplay {
    std::vector<Shown> shows;
    void show(const Pc::ScreenSnapshot& screen) override {
        shows.push_back({SteadyClock::now(), music().servedEventTick(), screen.cells[0]});
        HeadlessDisplay::show(screen);
    }
};

int framesDrawn = 0;
void drawFrame(Platform::Machine& m) {
    if (++framesDrawn > 4) endProgram(m);
    playMusic(m, "o3d64o2d64o1d64");
    writeScreenByte(m, 0, framesDrawn);
}
void framesProgram(Platform::Machine& m) {
    framesDrawn = 0;
    setPlayHandler(m, 1, [&m] { drawFrame(m); });
    enablePlayEvent(m);
    playMusic(m, "mbmlt200p8p64");
    for (;;) {
        waitKeyOrEvent(m);
        checkEvents(m);
    }
}
}  // namespace

// A frame drawn for the event of tick E waits to be shown until the clock says the sound of E is heard; a
// clock that says "not for an hour" holds it only a moment.
TEST(Waits, AFrameIsShownWhenTheSoundOfItsEventsTickIsHeard) {
    for (const bool farAhead : {false, true}) {
        SCOPED_TRACE(farAhead ? "heard in an hour" : "heard a few ms on");
        const SteadyClock::time_point origin = SteadyClock::now() + std::chrono::milliseconds(5);
        HeardClock clock;
        clock.heard = [&](std::uint64_t tick) -> std::optional<SteadyClock::time_point> {
            if (farAhead && tick > 0) return SteadyClock::now() + std::chrono::hours(1);
            return origin + tick * std::chrono::microseconds(20);
        };
        ShowLog display;
        EXPECT_EQ(Platform::runProgram(display, clock, framesProgram), 0);
        ASSERT_EQ(display.shows.size(), 5u);  // the empty screen, then four frames
        EXPECT_EQ(display.shows[0].frame, ' ');
        for (std::size_t i = 1; i < display.shows.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << i);
            const Shown& shown = display.shows[i];
            EXPECT_EQ(shown.frame, int(i)) << "the screen shown is not the frame drawn for its event";
            EXPECT_EQ(shown.tick, 90 + 30 * (i - 1));  // the lead-in's 90 ticks, then a step each
            if (farAhead) {
                EXPECT_GT(shown.at, display.shows[i - 1].at) << "shown out of order";
            } else {
                EXPECT_GE(shown.at, *clock.heard(shown.tick)) << "shown before its sound is heard";
            }
        }
    }
}
