// The clocks' tests' programs and the entries they play.
#include "tests/clocks/clock_test_programs.h"

#include <fstream>
#include <iterator>

#include "platform/keyboard.h"
#include "platform/program.h"

namespace ClockTests {

const std::array<const char*, 4> Steps = {"o3d64o2d64o1d64", "o3p64o2p64o1p64", "o1F64o1F64o1F64", "p64p64p64"};

namespace {

std::size_t stepsPlayed = 0;
std::size_t handlerCalls = 0;

void stepHandler() {
    ++handlerCalls;
    if (stepsPlayed == Steps.size()) endProgram();
    playMusic(Steps[stepsPlayed++]);
}

}  // namespace

void stepProgram() {
    stepsPlayed = 0;
    handlerCalls = 0;
    setPlayHandler(1, stepHandler);
    enablePlayEvent();
    playMusic("mbmlt200p1p64");
    for (;;) {
        waitKeyOrEvent();
        checkEvents();
    }
}

std::size_t stepHandlerCalls() { return handlerCalls; }

std::uint16_t noteDivisor(int octave6Hz, int octave) {
    const int d = 1 << (6 - octave);
    return std::uint16_t(MusicQueue::PitClock / ((octave6Hz + d / 2) / d));
}

std::vector<Expected> expectedEntries() {
    std::vector<Expected> e = {{0, 720, 0}, {720, 10, 0}};
    const std::array<std::array<std::uint16_t, 3>, 4> steps = {{
        {noteDivisor(D6, 3), noteDivisor(D6, 2), noteDivisor(D6, 1)},
        {0, 0, 0},
        {noteDivisor(F6, 1), noteDivisor(F6, 1), noteDivisor(F6, 1)},
        {0, 0, 0},
    }};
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
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

}  // namespace ClockTests
