// The headless display's waits and scripted keyboard.
#include "platform/headless/headless_display.h"

#include <algorithm>
#include <chrono>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/music_queue.h"
#include "platform/pc/screen_text.h"

namespace Platform {

HeadlessDisplay::HeadlessDisplay(HeadlessScript script) : script_(std::move(script)) {
    std::stable_sort(script_.keys.begin(), script_.keys.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.tick < b.tick; });
}

bool HeadlessDisplay::setRows(int rows, std::string& whyNot) {
    if (rows <= script_.displayRows) return true;
    if (!script_.noRowsReason.empty()) {
        whyNot = script_.noRowsReason;
        return false;
    }
    whyNot = script_.displayName + " has 80 x " + std::to_string(script_.displayRows) + " cells, 80 x " +
             std::to_string(rows) + " needed";
    return false;
}

void HeadlessDisplay::start(Keyboard& keys, const MusicQueue& music) {
    keys_ = &keys;
    music_ = &music;
    nextKey_ = 0;
    stalled_ = false;
    shows_ = 0;
    for (const std::string& key : script_.startKeys) keys_->keyDown(key);
}

void HeadlessDisplay::show(const Pc::ScreenSnapshot& screen) {
    shown_ = screen;
    ++shows_;
}

bool HeadlessDisplay::waitUntil(const std::function<bool()>& done, Clock& clock) {
    if (clock.passesByItself()) {
        using namespace std::chrono_literals;
        // wake() notifies under the same lock, so a raise between done() and the wait cannot be missed; the
        // timeout is only a safety net.
        // A clock that the waits drive is told at each wake (outside the lock: what it raises wakes this
        // display), and woken for at its next change.
        const auto limit = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            clock.tell();
            const auto until = clock.wakeBy();
            std::unique_lock lock(mutex_);
            if (done()) return true;
            const auto now = std::chrono::steady_clock::now();
            if (now > limit) return false;
            woken_.wait_until(lock, until ? std::min(*until, now + 50ms) : now + 50ms);
        }
    }
    while (!done()) {
        const std::uint64_t keyTick =
            nextKey_ < script_.keys.size() ? std::max(script_.keys[nextKey_].tick, music_->now()) : MusicQueue::Never;
        if (!clock.moveOn(keyTick)) {
            stalled_ = true;
            return false;
        }
        if (keyTick != MusicQueue::Never && music_->now() >= keyTick) keys_->keyDown(script_.keys[nextKey_++].key);
    }
    return true;
}

bool HeadlessDisplay::hasKeyboard() { return nextKey_ < script_.keys.size(); }

void HeadlessDisplay::wake() {
    std::lock_guard lock(mutex_);
    woken_.notify_all();
}

void HeadlessDisplay::giveBack(const Pc::ScreenSnapshot& finalScreen) {
    finalScreen_ = finalScreen;
    if (script_.finalText) {
        const std::string text = Pc::screenTextUtf8(finalScreen);
        std::fwrite(text.data(), 1, text.size(), script_.finalText);
        std::fflush(script_.finalText);
    }
}

}  // namespace Platform
