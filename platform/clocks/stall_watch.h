// The watchdog of a clock that drives the player with a sound device: a thread that looks at where the device
// stands (every few milliseconds while it opens, a few times a second while it runs), and says when an opening has finished (the device may take over)
// and when a running device has not called back in time (it has stalled: a sound server suspended, a sink
// gone away, a pipe that nobody reads). What follows is the owner's: clock_hand_over.h.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Platform {

class StallWatch {
public:
    using SteadyClock = std::chrono::steady_clock;

    // A running device that has asked for nothing this long has stalled. Some twenty buffers' time: no
    // healthy device is ever that late.
    static constexpr std::chrono::milliseconds StallLimit{250};
    // How often the watch looks while a device opens, or is paused; a running device is looked at once it
    // could have stalled, should it call back no more.
    static constexpr std::chrono::milliseconds Interval{20};

    // Where the device stands at a look.
    enum class Device {
        Opening,  // still opening, or opened while it may not take over yet (the timer it follows is paused)
        Opened,   // the opening has finished (with a device or without one): the owner takes it now
        Running,  // calling back, the latest time at `latestCallback`
        Idle,     // open and paused: nothing to expect of it until it runs again
        Gone,     // none opened, or the one there was stalled: nothing more to watch, for good
    };
    struct Sight {
        Device device = Device::Gone;
        SteadyClock::time_point latestCallback{};
    };
    // What the watch makes of a look at `now`; `resumed`, when the watch itself was last held up (a look
    // later than StallLimit after its time: the whole process stopped, by SIGSTOP say, or starved).
    enum class Verdict {
        Wait,     // look again later
        Opened,   // tell the owner the opening has finished, and go on watching
        Stalled,  // tell the owner the device has stalled, and watch no more
        Done,     // watch no more
    };
    // The device's silence counts from its latest callback or from `resumed`, whichever is later: while the
    // watch could not look, the device's thread could not call back either, and it is given its full time
    // again from then.
    static Verdict judge(const Sight& sight, SteadyClock::time_point now, SteadyClock::time_point resumed = {});
    // When to look again after a look at `now` that saw `sight` and waits: for a running device, an Interval
    // after its stall would be due, but no later than StallLimit from now; else an Interval from now.
    static SteadyClock::time_point nextLook(const Sight& sight, SteadyClock::time_point now);

    // What the watch looks at and tells, always under the owner's lock.
    class Watched {
    public:
        virtual ~Watched() = default;
        virtual Sight sight() = 0;
        virtual void opened() = 0;
        virtual void stalled() = 0;
    };

    // `lock` is the owner's, which guards what `watched` says; the watch waits under it too.
    StallWatch(std::mutex& lock, Watched& watched) : lock_(lock), watched_(watched) {}
    // The owner stops the watch before it goes: ~StallWatch only makes sure of it.
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    // Under the owner's lock, once: the watch's thread starts (with the asynchronous signals blocked).
    void start();
    // Under the owner's lock, held by `held`: the watch ends, and its thread is joined with the lock let go
    // meanwhile (a look may be waiting for it); held again on return. Idempotent.
    void stop(std::unique_lock<std::mutex>& held);

private:
    void run();

    std::mutex& lock_;
    Watched& watched_;
    // Under lock_.
    std::condition_variable wake_;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace Platform
