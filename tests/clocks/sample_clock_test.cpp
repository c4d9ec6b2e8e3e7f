// The sample clock against the plainest count there is: one tick at a time, the tone asked for at every sample.
// The player must see the same ticks and the synthesizer the same tones at the same samples, whatever the
// buffer sizes, across rests, an idle player started again, and a mute; and so when it renders up to chosen
// ticks instead of buffers, as a recording's clock does, each stop on the sample where its tick falls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clocks/sample_clock.h"
#include "platform/clocks/virtual_clock.h"
#include "platform/headless/headless_display.h"
#include "platform/services.h"
#include "tests/support/test_peers.h"

namespace {

using Platform::MusicQueue;

constexpr int Rate = 48000;

// The machine of the run under way: the renderers below drive its player themselves.
Platform::Machine* machine = nullptr;

// The count the sample clock stands for: 1193180 per sample against 2048 x rate per tick, the player advanced
// by each tick as it falls and asked for its tone at every sample.
class OneTickAtATime {
public:
    void render(float* out, std::size_t count, bool mute) {
        for (std::size_t k = 0; k < count; ++k) {
            accumulator_ += MusicQueue::PitClock;
            if (accumulator_ >= std::uint64_t(MusicQueue::TicksDivisor) * Rate) {
                accumulator_ -= std::uint64_t(MusicQueue::TicksDivisor) * Rate;
                machine->music.advanceTicks(1);
            }
            synth_.setDivisor(mute ? 0 : Platform::MusicQueueTestPeer::currentDivisor(machine->music));
            out[k] = synth_.next();
        }
    }

private:
    Audio::SquareSynth synth_{Rate};
    std::uint64_t accumulator_ = 0;
};

struct Recording {
    std::vector<float> samples;
    std::vector<std::pair<std::uint64_t, std::size_t>> stops;      // tick and samples rendered when it was reached
    std::vector<std::pair<std::uint64_t, std::uint16_t>> started;  // tick and divisor of every entry
    std::uint64_t ticks = 0;
};

Recording* recording = nullptr;

struct StartLog final : MusicQueue::Observer {
    Recording* into = nullptr;
    void noteStarted(std::uint64_t tick, MusicQueue::Entry entry) override {
        into->started.emplace_back(tick, entry.divisor);
    }
};

// The sample clock moved on to a tick at a time: every `every` ticks, each buffer rendered up to the stops
// that fall in it.
class StopAtTicks {
public:
    explicit StopAtTicks(std::uint64_t every) : every_(every) { clock_.drive(machine->music); }
    void render(float* out, std::size_t count, bool mute) {
        for (std::size_t done = 0; done < count;) {
            const std::size_t n = clock_.renderUntil(next_, out + done, count - done, mute);
            done += n;
            rendered_ += n;
            if (n == 0 && machine->music.now() < next_) {
                ADD_FAILURE() << "stopped short of tick " << next_ << " at " << machine->music.now();
                return;
            }
            if (machine->music.now() >= next_) {
                recording->stops.emplace_back(machine->music.now(), rendered_);
                next_ += every_;
            }
        }
    }

private:
    Platform::SampleClock clock_{Rate};
    std::uint64_t every_, next_ = 1;
    std::size_t rendered_ = 0;
};

// What a run renders: buffers of the given sizes, over and over (or the sample clock stopped every
// `stopEvery` ticks within them, when that is not 0); a second string queued once the first has played out
// and the player has idled a while; a mute over part of it.
struct Plan {
    std::vector<std::size_t> buffers;
    bool sampleClock;
    std::uint64_t stopEvery = 0;
};
Plan plan;

// Samples at which something happens, whatever the buffers: a buffer that would span one is cut there.
constexpr std::size_t Total = 3 * Rate, Requeue = Rate * 21 / 10, MuteFrom = Rate * 5 / 2, MuteTo = Rate * 11 / 4;

template <typename Renderer>
void renderPlan(Renderer& renderer) {
    recording->samples.resize(Total);
    std::size_t done = 0, next = 0;
    while (done < Total) {
        std::size_t n = std::min(plan.buffers[next++ % plan.buffers.size()], Total - done);
        for (std::size_t at : {Requeue, MuteFrom, MuteTo})
            if (done < at && done + n > at) n = at - done;
        if (done == Requeue) playMusic(*machine, "mlt180o4a32b16p64o5c8");  // the player has idled: it starts again
        renderer.render(recording->samples.data() + done, n, done >= MuteFrom && done < MuteTo);
        done += n;
    }
    recording->ticks = machine->music.now();
}

void entry(Platform::Machine& m) {
    machine = &m;
    playMusic(m, "mbmlt200o3d64o2d64o1d64p64o1f64f64f64mnt120c8e4mst255g64a64mlp1o6b16o0c16");
    if (plan.stopEvery) {
        StopAtTicks clock(plan.stopEvery);
        renderPlan(clock);
    } else if (plan.sampleClock) {
        Platform::SampleClock clock(Rate);
        clock.drive(m.music);
        renderPlan(clock);
    } else {
        OneTickAtATime clock;
        renderPlan(clock);
    }
}

Recording record(const std::vector<std::size_t>& buffers, bool sampleClock, std::uint64_t stopEvery = 0) {
    Recording r;
    recording = &r;
    plan = {buffers, sampleClock, stopEvery};
    StartLog log;
    log.into = &r;
    Platform::HeadlessDisplay display;
    Platform::VirtualClock unused;  // the renderers drive the player themselves
    Platform::runProgram(display, unused, [&log](Platform::Machine& m) {
        m.music.setObserver(&log);
        entry(m);
    });
    recording = nullptr;
    machine = nullptr;
    return r;
}

TEST(SampleClock, SameTicksAndSamplesAsCountingOneTickAtATime) {
    const Recording expected = record({512}, false);
    ASSERT_GT(expected.started.size(), 15u);
    // The ticks the samples span, exactly: 144000 x 1193180 / (2048 x 48000), rounded down.
    EXPECT_EQ(expected.ticks,
              std::uint64_t(Total) * MusicQueue::PitClock / (std::uint64_t(MusicQueue::TicksDivisor) * Rate));
    const std::vector<std::vector<std::size_t>> buffers = {{512}, {1}, {7, 1000, 83}, {4096}, {82, 81}};
    for (const auto& sizes : buffers) {
        SCOPED_TRACE(testing::Message() << "buffers of " << sizes.front() << " samples first");
        const Recording got = record(sizes, true);
        EXPECT_EQ(got.ticks, expected.ticks);
        EXPECT_EQ(got.started, expected.started);
        ASSERT_EQ(got.samples.size(), expected.samples.size());
        std::size_t first = got.samples.size();
        for (std::size_t i = 0; i < got.samples.size() && first == got.samples.size(); ++i)
            if (got.samples[i] != expected.samples[i]) first = i;
        EXPECT_EQ(first, got.samples.size()) << "the samples differ from sample " << first;
    }
}

TEST(SampleClock, RenderingUpToTicksStopsOnTheirSamplesAndChangesNothing) {
    const Recording expected = record({512}, false);
    for (const std::uint64_t every : {1u, 7u, 30u, 1000u}) {
        SCOPED_TRACE(testing::Message() << "a stop every " << every << " ticks");
        const Recording got = record({512, 100}, true, every);
        EXPECT_EQ(got.ticks, expected.ticks);
        EXPECT_EQ(got.started, expected.started);
        EXPECT_TRUE(got.samples == expected.samples);
        ASSERT_EQ(got.stops.size(), (expected.ticks - 1) / every + 1);  // ticks 1, 1 + every, ...
        for (const auto& [tick, rendered] : got.stops) {
            ASSERT_EQ(tick % every, 1 % every);
            // Tick t falls on the first sample n (counted from 1) with n x 1193180 >= t x 2048 x rate.
            const std::uint64_t length = std::uint64_t(MusicQueue::TicksDivisor) * Rate;
            ASSERT_EQ(rendered, (tick * length + MusicQueue::PitClock - 1) / MusicQueue::PitClock) << "tick " << tick;
        }
    }
}

// A sample clock taking over from another clock part-way through a tick: the player is told the ticks passed
// at once, and the ticks after fall where the placement says, the first one `fraction` of a tick early. At
// 48 kHz a tick is 82.39 samples.
TEST(SampleClock, TakingOverPartWayTellsItsTicksAndPlacesTheNextOnesWhereItSays) {
    static const struct Case {
        std::uint64_t ticks;
        double fraction;
        double firstTickSample;
    } cases[] = {{0, 0.0, 82}, {0, 0.5, 41}, {5, 0.25, 61}, {12, 0.999, 0}};
    static const Case* current = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticks << " ticks, " << c.fraction << " of a tick");
        current = &c;
        Platform::HeadlessDisplay display;
        Platform::VirtualClock clock;
        Platform::runProgram(display, clock, [](Platform::Machine& m) {
            playMusic(m, "mbmlt200p1");  // 720 ticks of rest: the player is busy throughout
            Platform::SampleClock samples(Rate);
            samples.drive(m.music);
            samples.takeOver(current->ticks, current->fraction);
            EXPECT_EQ(m.music.now(), current->ticks);
            std::vector<float> out(4096);
            std::size_t rendered = 0;
            for (std::uint64_t tick = current->ticks + 1; tick < current->ticks + 40; ++tick) {
                rendered += samples.renderUntil(tick, out.data(), out.size());
                ASSERT_EQ(samples.placement().sampleOf(tick), double(rendered) - 1) << "tick " << tick;
            }
            EXPECT_EQ(samples.placement().sampleOf(current->ticks + 1), current->firstTickSample);
            EXPECT_LT(samples.placement().sampleOf(current->ticks), 0.0);
        });
    }
}

}  // namespace
