// Which clock drives the player, the device's take-over in step from the timer, and the hand-back.
#include "platform/clocks/clock_hand_over.h"

#include <cmath>
#include <cstdio>

#include "platform/clocks/timer_clock.h"
#include "platform/music_queue.h"
#include "platform/pc/pit.h"

namespace Platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr double TickNs = 1e9 * double(Pc::TicksDivisor) / double(Pc::PitClock);

}  // namespace

TakeOver takeOverTicks(double lateNs) {
    const double ticks = lateNs / TickNs;
    if (ticks <= 0) return {};
    const double whole = std::floor(ticks);
    if (whole >= double(MaxTakeOverTicks)) return {MaxTakeOverTicks, 0.0};
    return {std::uint64_t(whole), ticks - whole};
}

std::unique_ptr<Clock> ClockHandOver::openSilentTimer() { return openTimerClock(); }

std::unique_ptr<ClockHandOver> ClockHandOver::onDevice(std::unique_ptr<DeviceClock> device, OpenTimer openTimer) {
    std::unique_ptr<ClockHandOver> clock(new ClockHandOver(std::move(openTimer)));
    clock->driver_ = Driver::Device;
    clock->device_ = std::move(device);
    return clock;
}

std::unique_ptr<ClockHandOver> ClockHandOver::onTimer(const std::string& why, OpenTimer openTimer) {
    std::unique_ptr<ClockHandOver> clock(new ClockHandOver(std::move(openTimer)));
    clock->timer_ = clock->openTimer_();
    clock->noDevice(why);
    return clock;
}

std::unique_ptr<ClockHandOver> ClockHandOver::whileOpening(std::unique_ptr<DeviceOpening> opening,
                                                           OpenTimer openTimer) {
    std::unique_ptr<ClockHandOver> clock(new ClockHandOver(std::move(openTimer)));
    clock->timer_ = clock->openTimer_();
    clock->timerWhy_ = "the audio device is opening";
    clock->opening_ = std::move(opening);
    return clock;
}

void ClockHandOver::start(MusicQueue& player) {
    std::lock_guard guard(control_);
    if (started_ || driver_ == Driver::Stopped) return;
    started_ = true;
    player_ = &player;
    if (driver_ == Driver::Timer) {
        timer_->start(player);
    } else {
        device_->start(player);
    }
    watch_.start();
}

void ClockHandOver::stop() {
    std::unique_lock lock(control_);
    if (driver_ == Driver::Stopped) return;
    watch_.stop(lock);
    if (driver_ == Driver::Stopped) return;
    if (opening_) endOpening();
    if (driver_ == Driver::Timer) timer_->stop();
    driver_ = Driver::Stopped;
    // Fades out a running device; closes one that stalled, or opened as the show ended, unused.
    if (device_) device_->stop();
}

void ClockHandOver::pause() {
    std::lock_guard guard(control_);
    if (driver_ == Driver::Timer) {
        timer_->pause();
        timerPaused_ = true;
    } else if (driver_ == Driver::Device) {
        device_->pause();
    }
}

void ClockHandOver::resume() {
    std::lock_guard guard(control_);
    if (driver_ == Driver::Timer) {
        timer_->resume();
        timerPaused_ = false;
    } else if (driver_ == Driver::Device) {
        device_->resume();
    }
}

std::string ClockHandOver::describe() const {
    std::lock_guard guard(control_);
    if (timer_) return "timer (silent; " + timerWhy_ + ")";
    return device_->describe();
}

std::optional<SteadyClock::time_point> ClockHandOver::heardAt(std::uint64_t tick) const {
    std::lock_guard guard(control_);
    if (driver_ == Driver::Timer) return timer_->heardAt(tick);
    if (driver_ == Driver::Device) return device_->heardAt(tick);
    return std::nullopt;
}

std::optional<SteadyClock::time_point> ClockHandOver::wakeBy() {
    std::lock_guard guard(control_);
    return driver_ == Driver::Timer ? timer_->wakeBy() : std::nullopt;
}

void ClockHandOver::tell() {
    std::lock_guard guard(control_);
    if (driver_ == Driver::Timer) timer_->tell();
}

bool ClockHandOver::behind() const {
    std::lock_guard guard(control_);
    return driver_ == Driver::Timer && timer_->behind();
}

std::string ClockHandOver::whyNoSound() const {
    std::lock_guard guard(control_);
    return noSound_;
}

// A device still opening takes over once open, unless the timer is paused; a running device must call back
// in time.
StallWatch::Sight ClockHandOver::sight() {
    using Device = StallWatch::Device;
    if (opening_) return {timerPaused_ || !opening_->finished() ? Device::Opening : Device::Opened};
    if (driver_ != Driver::Device) return {Device::Gone};
    if (const std::optional<SteadyClock::time_point> latest = device_->latestCallback()) {
        return {Device::Running, *latest};
    }
    return {Device::Idle};
}

// The opening has ended, the timer driving: a device that opened takes over. The timer stops at its tick, and
// the device's first callback goes on from there in time with it.
void ClockHandOver::opened() {
    std::string why;
    std::unique_ptr<DeviceClock> device = opening_->take(why);
    opening_.reset();
    if (!device) return noDevice(why);
    device_ = std::move(device);
    timer_->pause();
    // The player's tick is the one the timer has reached, and stopped at.
    const std::optional<SteadyClock::time_point> due = timer_->heardAt(player_->now());
    device_->takeOverAt(due ? *due : SteadyClock::now());
    timer_.reset();
    driver_ = Driver::Device;
    device_->start(*player_);
}

// The device has stalled: it lets go with the player told of every tick its samples reached, and a new timer
// goes on from exactly there, its first tick one tick from now.
void ClockHandOver::stalled() {
    device_->letGo();
    const std::uint64_t tick = player_->now();  // as far as the device's samples reached
    timerWhy_ = "the audio device stopped taking sound at tick " + std::to_string(tick);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", double(tick) * Pc::TicksDivisor / Pc::PitClock);
    noSound_ = "the audio device stopped taking sound " + std::string(seconds) +
               " s into the music; the show went on in silence";
    timer_ = openTimer_();
    timer_->start(*player_);
    driver_ = Driver::Timer;
}

void ClockHandOver::noDevice(const std::string& why) {
    timerWhy_ = "no audio device: " + why;
    noSound_ = "no audio device could be opened (" + why + ")";
}

// From stop(): the opening is over, or is left to end by itself after a moment. A device that opens now is
// closed unused.
void ClockHandOver::endOpening() {
    if (opening_->awaitOrAbandon(OpenWaitLimit)) {
        std::string why;
        device_ = opening_->take(why);
        if (!device_) noDevice(why);
    } else {
        timerWhy_ = "the audio device was still opening when the show ended";
        noSound_ = timerWhy_;
    }
    opening_.reset();
}

}  // namespace Platform
