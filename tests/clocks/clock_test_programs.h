// What the real-time clocks' tests share: short programs for the player, the log of the entries it takes,
// the pitches of the music strings, and SDL's file audio driver writing into a FIFO that the test reads (or
// holds back, so that the device cannot open or stops taking sound).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"

namespace ClockTests {

using Platform::MusicQueue;

using SteadyClock = std::chrono::steady_clock;

constexpr std::uint64_t Rate = 48000;     // what the file driver grants
constexpr std::size_t Fade = Rate / 500;  // the synthesizer's fade, and then some

// Every entry the player takes, with the tick it started at and the moment it did.
struct EntryLog final : MusicQueue::Observer {
    struct Started {
        std::uint64_t tick;
        MusicQueue::Entry entry;
        SteadyClock::time_point at;
    };
    std::mutex mutex;
    std::vector<Started> started;
    void noteStarted(std::uint64_t tick, MusicQueue::Entry entry) override {
        std::lock_guard lock(mutex);
        started.push_back({tick, entry, SteadyClock::now()});
    }
};

// The player of a program that runs on another thread than the test's, as the test's thread sees it: the tick
// of the watched program that runs, else the one the latest of them ended at (0 before any).
std::uint64_t playerTick();
// `entry` on its machine, its player watched for playerTick() and observed by `log` when one is given.
Platform::ProgramEntry watched(void (*entry)(Platform::Machine&), MusicQueue::Observer* log = nullptr);

// The program: the lead-in, then one step per play event, then the end.
extern const std::array<const char*, 4> Steps;
void stepProgram(Platform::Machine& machine);
// How often its handler ran in the latest run.
std::size_t stepHandlerCalls();

// The music strings' pitches: octave 6 in Hz, lower octaves halved with rounding half up; the tone is the
// PIT divisor's.
std::uint16_t noteDivisor(int octave6Hz, int octave);
constexpr int D6 = 4699, F6 = 5588;

// The entries stepProgram plays.
struct Expected {
    std::uint64_t tick;  // after the lead-in's start
    std::uint16_t ticks, divisor;
};
std::vector<Expected> expectedEntries();

// The file driver's 32-bit float samples.
std::vector<float> readFloats(const std::string& path);

// The reading end of a FIFO that SDL's file driver writes into.
struct FifoReader {
    explicit FifoReader(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {}
    ~FifoReader() {
        stop();
        if (fd >= 0) ::close(fd);
    }
    // Reads on its own thread until stop().
    void start() {
        reading = true;
        thread = std::thread([this] {
            while (reading.load()) readSome(10);
        });
    }
    void stop() {
        reading = false;
        if (thread.joinable()) thread.join();
    }
    // Reads what comes within `ms`; false at the end of the file.
    bool readSome(int ms) {
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, ms) <= 0) return true;
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return n < 0;
        bytes.append(buffer, std::size_t(n));
        return true;
    }
    int fd;
    std::string bytes;
    std::atomic<bool> reading{false};
    std::thread thread;
};

// A device whose opening waits for the test. SDL's file driver opens its file as it opens the device, and a
// FIFO's opening for writing waits for a reader: the device opens when the test says so.
struct OpenedLater {
    std::string path = testing::TempDir() + "kebabia-later-" + std::to_string(::getpid()) + ".fifo";
    std::unique_ptr<FifoReader> reader;
    OpenedLater() {
        std::remove(path.c_str());
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    }
    ~OpenedLater() {
        if (!reader) letOpen();  // the device's opening must not wait for ever
        reader->stop();
        std::remove(path.c_str());
    }
    void letOpen() {
        reader = std::make_unique<FifoReader>(path);
        reader->start();
    }
    // Everything the device wrote, once it has closed.
    std::vector<float> samples() {
        reader->stop();
        while (reader->readSome(2000)) {}
        std::vector<float> x(reader->bytes.size() / sizeof(float));
        std::memcpy(x.data(), reader->bytes.data(), x.size() * sizeof(float));
        return x;
    }
};

}  // namespace ClockTests
