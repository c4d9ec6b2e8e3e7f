// The keyboard buffer, filled by a display from any thread and read on the main thread.
#include "platform/keyboard.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace Keyboard {
namespace {

std::mutex lock;
std::deque<std::string> buffer;  // under `lock`
std::atomic<std::uint64_t> downs{0};
void (*readHook)() = nullptr;  // main thread only

}  // namespace

void keyDown(std::string_view key) {
    {
        std::lock_guard guard(lock);
        if (!key.empty() && buffer.size() < BufferSize) buffer.emplace_back(key);
    }
    downs.fetch_add(1);
}

std::uint64_t keyDownCount() { return downs.load(); }

void resetKeyboard() {
    std::lock_guard guard(lock);
    buffer.clear();
    readHook = nullptr;
}

void setReadHook(void (*hook)()) { readHook = hook; }

}  // namespace Keyboard

std::string readKey() {
    std::string key;
    {
        std::lock_guard guard(Keyboard::lock);
        if (!Keyboard::buffer.empty()) {
            key = std::move(Keyboard::buffer.front());
            Keyboard::buffer.pop_front();
        }
    }
    if (!key.empty() && Keyboard::readHook) Keyboard::readHook();
    return key;
}
