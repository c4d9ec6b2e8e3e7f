// The clocks' tests' programs and the entries they play.
#include "tests/clocks/clock_test_programs.h"

#include <fstream>
#include <iterator>

#include "platform/services.h"

namespace ClockTests {

// Each step is three entries of 10 ticks; the second and fourth are silent.
const std::array<const char*, 4> Steps = {"o3d64o2d64o1d64", "o3p64o2p64o1p64", "o1F64o1F64o1F64", "p64p64p64"};

namespace {

std::mutex watchLock;
const MusicQueue* watchedPlayer = nullptr;  // under watchLock
std::uint64_t endedAt = 0;                  // under watchLock

std::size_t stepsPlayed = 0;
std::size_t handlerCalls = 0;

void stepHandler(Platform::Machine& m) {
    ++handlerCalls;
    // Calls one to four each play a step and the fifth ends the program. endProgram unwinds, so
    // the index never runs past the last step.
    if (stepsPlayed == Steps.size()) endProgram(m);
    playMusic(m, Steps[stepsPlayed++]);
}

}  // namespace

void stepProgram(Platform::Machine& m) {
    stepsPlayed = 0;
    handlerCalls = 0;
    setPlayHandler(m, 1, [&m] { stepHandler(m); });
    enablePlayEvent(m);
    playMusic(m, "mbmlt200p1p64");
    // Has no exit of its own: the program leaves it by the unwinding from endProgram.
    for (;;) {
        waitKeyOrEvent(m);
        checkEvents(m);
    }
}

std::size_t stepHandlerCalls() { return handlerCalls; }

std::uint64_t playerTick() {
    // The lock keeps the player from going away between the test of the pointer and the call to
    // now().
    std::lock_guard guard(watchLock);
    return watchedPlayer ? watchedPlayer->now() : endedAt;
}

Platform::ProgramEntry watched(void (*entry)(Platform::Machine&), MusicQueue::Observer* log) {
    return [entry, log](Platform::Machine& machine) {
        if (log) machine.music.setObserver(log);
        {
            std::lock_guard guard(watchLock);
            watchedPlayer = &machine.music;
            endedAt = 0;
        }
        // The program ends by unwinding from endProgram, after its clock has stopped.
        struct Unwatch {
            const MusicQueue& player;
            ~Unwatch() {
                // The final tick is stored and the pointer cleared under one lock, so playerTick()
                // goes from the live tick to the final one with nothing between.
                std::lock_guard guard(watchLock);
                endedAt = player.now();
                watchedPlayer = nullptr;
            }
        } unwatch{machine.music};
        entry(machine);
    };
}

std::uint16_t noteDivisor(int octave6Hz, int octave) {
    const int d = 1 << (6 - octave);
    // Adding half of d rounds half up: D6 in octave 3 has d = 8, and (4699 + 4) / 8 gives 587 Hz.
    // The octave must not exceed 6.
    return std::uint16_t(Pc::PitClock / ((octave6Hz + d / 2) / d));
}

std::vector<Expected> expectedEntries() {
    std::vector<Expected> e = {{0, 720, 0}, {720, 10, 0}};
    const std::array<std::array<std::uint16_t, 3>, 4> steps = {{
        {noteDivisor(D6, 3), noteDivisor(D6, 2), noteDivisor(D6, 1)},
        {0, 0, 0},
        {noteDivisor(F6, 1), noteDivisor(F6, 1), noteDivisor(F6, 1)},
        {0, 0, 0},
    }};
    // The lead-in's 720 and 10 ticks come first; twelve entries of 10 then end at tick 850.
    std::uint64_t tick = 730;
    for (const auto& step : steps) {
        for (std::uint16_t divisor : step) {
            e.push_back({tick, 10, divisor});
            tick += 10;
        }
    }
    return e;
}

std::vector<float> readFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Whole samples only: 10 bytes give two floats, and the odd bytes are dropped. A file that
    // cannot be opened gives none.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

}  // namespace ClockTests
