// The headless backend's virtual clock and scripted keyboard.
#include "platform/headless/headless_backend.h"

#include <algorithm>

#include "platform/music_queue.h"

namespace Platform {

// Drives a show without real time: waitUntil advances the music queue and presses scripted keys,
// while present and shutdown keep copies of the screens. The keys are sorted here because
// waitUntil looks only at the one at nextKey_, and the stable sort keeps keys of equal tick in
// script order. start rewinds that index, and hasKeyboard reads it too.
HeadlessBackend::HeadlessBackend(HeadlessScript script) : script_(std::move(script)) {
    std::stable_sort(script_.keys.begin(), script_.keys.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.tick < b.tick; });
}

void HeadlessBackend::start() {
    nextKey_ = 0;
    stalled_ = false;
    presents_ = 0;
    for (const std::string& key : script_.startKeys) Keyboard::keyDown(key);
}

bool HeadlessBackend::showRows(int rows, std::string& whyNot) {
    if (rows <= script_.displayRows) return true;
    if (!script_.noRowsReason.empty()) {
        whyNot = script_.noRowsReason;
        return false;
    }
    whyNot = script_.displayName + " has 80 x " + std::to_string(script_.displayRows) + " cells, 80 x " +
             std::to_string(rows) + " needed";
    return false;
}

void HeadlessBackend::present(const TextScreen::ScreenView& screen) {
    if (screen.generation == shown_.generation) return;
    shownCells_ = *screen.cells;
    shown_ = screen;
    // The copied view still points at the caller's cells; aim it at our copy, so shown() keeps
    // this picture when the live screen changes.
    shown_.cells = &shownCells_;
    ++presents_;
}

// Jump to whichever comes first, the player's next change or the next scripted key; at the same tick the
// player goes first, so an event raised then is seen before the key.
bool HeadlessBackend::waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        const std::uint64_t now = MusicQueue::now();
        const std::uint64_t toChange = MusicQueue::ticksToNextChange();
        const std::uint64_t change = toChange == MusicQueue::Never ? MusicQueue::Never : now + toChange;
        // A key whose tick has passed counts as due now: with tick 50 at now 80 the target is at
        // most 80, not 50, which would wrap target - now.
        const std::uint64_t key =
            nextKey_ < script_.keys.size() ? std::max(script_.keys[nextKey_].tick, now) : MusicQueue::Never;
        if (change == MusicQueue::Never && key == MusicQueue::Never) {
            stalled_ = true;
            return false;
        }
        const std::uint64_t target = std::min(change, key);
        MusicQueue::advanceTicks(target - now);
        // One key a pass, so done() is asked again before a second key of the same tick goes down.
        if (key == target) Keyboard::keyDown(script_.keys[nextKey_++].key);
    }
    return true;
}

bool HeadlessBackend::hasKeyboard() { return nextKey_ < script_.keys.size(); }

void HeadlessBackend::shutdown(const TextScreen::ScreenView& finalScreen) {
    finalCells_ = *finalScreen.cells;
    finalScreen_ = finalScreen;
    finalScreen_.cells = &finalCells_;
    if (script_.finalText) {
        const std::string text = TextScreen::screenText(finalScreen);
        std::fwrite(text.data(), 1, text.size(), script_.finalText);
        std::fflush(script_.finalText);
    }
}

}  // namespace Platform
