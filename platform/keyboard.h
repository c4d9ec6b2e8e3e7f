// The machine's keyboard buffer: keys that displays report, read by the demo (readKey).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace Platform {

class Keyboard {
public:
    // Keys beyond this many, unread, are lost until some are read.
    static constexpr std::size_t BufferSize = 15;

    // A key went down. `key` is what readKey will give for it: one character, or "\0" and a scan code; empty
    // for a key that reads nothing (Shift, Ctrl or Alt alone). Any thread; the caller wakes the main thread's
    // wait if it is not the main thread.
    void keyDown(std::string_view key);
    // Counts every keyDown: a wait ends when it changes.
    std::uint64_t keyDownCount() const { return downs_.load(); }
    // Never waits: "" when the buffer is empty, else the oldest key, removed: one character, or a zero byte
    // and the scan code for keys without a character. Main thread.
    std::string readKey();

private:
    friend struct KeyboardTestPeer;  // a hook after each key read, that lets time pass while it is read

    std::mutex lock_;
    std::deque<std::string> buffer_;  // under lock_
    std::atomic<std::uint64_t> downs_{0};
    std::function<void()> readHook_;  // main thread only
};

}  // namespace Platform
