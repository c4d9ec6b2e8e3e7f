// A backend with a real clock and nothing else (no display, no keyboard): for running programs against
// the real-time clocks in tests and benchmarks.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/backend.h"
#include "platform/clock.h"

namespace Audio {

class ClockBackend final : public Platform::Backend {
public:
    explicit ClockBackend(std::unique_ptr<Platform::Clock> clock) : clock_(std::move(clock)) {}

    void start() override { clock_->start(); }
    bool showRows(int, std::string&) override { return true; }
    void present(const TextScreen::ScreenView&) override {}
    // Returns false after a minute without done(), so that a broken clock ends the program instead of
    // hanging it.
    bool waitUntil(const std::function<bool()>& done) override;
    bool hasKeyboard() override { return false; }
    void wake() override;
    void shutdown(const TextScreen::ScreenView&) override { clock_->stop(); }

    Platform::Clock& clock() { return *clock_; }

private:
    std::unique_ptr<Platform::Clock> clock_;
    std::mutex mutex_;
    std::condition_variable woken_;
};

}  // namespace Audio
