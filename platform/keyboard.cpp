// The keyboard buffer, filled by a display from any thread and read on the main thread.
#include "platform/keyboard.h"

namespace Platform {

void Keyboard::keyDown(std::string_view key) {
    {
        std::lock_guard guard(lock_);
        if (!key.empty() && buffer_.size() < BufferSize) buffer_.emplace_back(key);
    }
    downs_.fetch_add(1);
}

std::string Keyboard::readKey() {
    std::string key;
    {
        std::lock_guard guard(lock_);
        if (!buffer_.empty()) {
            key = std::move(buffer_.front());
            buffer_.pop_front();
        }
    }
    if (!key.empty() && readHook_) readHook_();
    return key;
}

}  // namespace Platform
