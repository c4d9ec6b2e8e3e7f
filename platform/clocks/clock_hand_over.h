// The show's clock made of two: the silent timer and the audio device, one of which drives the player at a
// time. The show may start on the timer while the device opens; once open, the device takes over in step
// with the timer, from the tick the timer will have reached when the device's first sample is heard. A
// device that stalls hands back to a new timer, which goes on from the very tick the device's samples
// reached. What the device must do for this is DeviceClock's (audio_device.h is the one there is); when to
// take over and when a device has stalled, the stall watch's (stall_watch.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clocks/show_clock.h"
#include "platform/clocks/stall_watch.h"

namespace Platform {

// A clock that can take the player over from another in step with it, and give it back: the audio device.
// Called by the hand-over under its lock, besides the Clock's calls.
class DeviceClock : public Clock {
public:
    // Before start(): the other clock stopped at the player's tick, which was (or will be) heard at `due`; the
    // device goes on from there in step with it (see takeOverTicks).
    virtual void takeOverAt(std::chrono::steady_clock::time_point due) = 0;
    // A running device that has stalled stops driving at once, the player told of every tick its samples
    // reached, so that another clock goes on from exactly there. Only stop() does anything after it.
    virtual void letGo() = 0;
    // When a running device last called back (or started, or resumed); nothing while it does not run.
    virtual std::optional<std::chrono::steady_clock::time_point> latestCallback() const = 0;
};

// A device that opens on a thread of its own while the timer drives.
class DeviceOpening {
public:
    virtual ~DeviceOpening() = default;
    // Has the opening ended, with a device or without one? Does not wait.
    virtual bool finished() const = 0;
    // Waits `wait` at most for the opening to end: true when it has (take() gives its device); false when it
    // has not, and it is left to end by itself, closing whatever it opens.
    virtual bool awaitOrAbandon(std::chrono::milliseconds wait) = 0;
    // Once it has ended: the device, paused, or nullptr with `why` saying why none opened (SDL's words).
    virtual std::unique_ptr<DeviceClock> take(std::string& why) = 0;
};

// The take-over in step: the device's first sample is heard `lateNs` after the tick that the other clock
// stopped at was due. The player is told at once of the ticks the other clock would have given by then,
// and the device's first tick falls `fraction` of a tick sooner than a whole tick after its first sample
// (SampleClock::takeOver), so that it comes when the other clock's next one would have.
struct TakeOver {
    std::uint64_t ticks = 0;
    double fraction = 0;
};
// Those ticks pass before the device's first sample is heard: about two buffers' worth. Beyond some 40 ms a
// step's two play events would come together; a device that starts later than that shifts the ticks instead.
inline constexpr std::uint64_t MaxTakeOverTicks = 24;
TakeOver takeOverTicks(double lateNs);

class ClockHandOver final : public ShowClock, private StallWatch::Watched {
public:
    // Opens a silent timer that starts at the player's tick (openTimerClock; a test's own).
    using OpenTimer = std::function<std::unique_ptr<Clock>()>;
    static std::unique_ptr<Clock> openSilentTimer();

    // The device drives from start() on.
    static std::unique_ptr<ClockHandOver> onDevice(std::unique_ptr<DeviceClock> device,
                                                   OpenTimer openTimer = openSilentTimer);
    // No device opened, for `why` (SDL's words): the timer drives, and describe() and whyNoSound() say so.
    static std::unique_ptr<ClockHandOver> onTimer(const std::string& why, OpenTimer openTimer = openSilentTimer);
    // The timer drives from start() on, until the device that `opening` opens takes over.
    static std::unique_ptr<ClockHandOver> whileOpening(std::unique_ptr<DeviceOpening> opening,
                                                       OpenTimer openTimer = openSilentTimer);
    ~ClockHandOver() override { stop(); }

    void start(MusicQueue& player) override;
    // Waits a moment at most for a device still opening (OpenWaitLimit), then leaves it to end by itself.
    void stop() override;
    void pause() override;
    void resume() override;
    std::string describe() const override;
    std::optional<std::chrono::steady_clock::time_point> heardAt(std::uint64_t tick) const override;
    // The timer's, while it drives (one that the waits drive: openShowClock's).
    std::optional<std::chrono::steady_clock::time_point> wakeBy() override;
    void tell() override;
    bool behind() const override;
    std::string whyNoSound() const override;

    // How long stop() waits for a device that is still opening; past this the opening goes on by itself, and
    // closes what it opens.
    static constexpr std::chrono::milliseconds OpenWaitLimit{200};

private:
    enum class Driver { Device, Timer, Stopped };

    explicit ClockHandOver(OpenTimer openTimer) : openTimer_(std::move(openTimer)) {}

    // The stall watch's, under control_.
    StallWatch::Sight sight() override;
    void opened() override;
    void stalled() override;

    // Under control_ (or before the clock is shared).
    void noDevice(const std::string& why);
    void endOpening();

    const OpenTimer openTimer_;
    mutable std::mutex control_;
    Driver driver_ = Driver::Timer;
    bool started_ = false;
    MusicQueue* player_ = nullptr;  // from start() on
    bool timerPaused_ = false;
    std::string timerWhy_;  // why the timer drives, for describe()
    std::string noSound_;   // for whyNoSound()
    // The timer while it drives (and kept once stopped), the device once it has one, the opening until it
    // has ended.
    std::unique_ptr<Clock> timer_;
    std::unique_ptr<DeviceClock> device_;
    std::unique_ptr<DeviceOpening> opening_;
    StallWatch watch_{control_, *this};
};

}  // namespace Platform
