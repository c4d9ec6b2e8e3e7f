// The headless display: a pretend display of a given height, scripted keys, nothing shown anywhere. With the
// virtual clock, tests and the capture tool run the whole demo on it, deterministically, in milliseconds; with
// a real-time clock, tests and benchmarks time the clocks themselves.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display.h"

namespace Platform {

struct ScriptedKey {
    std::uint64_t tick;  // player tick at which the key goes down
    std::string key;     // what readKey gives for it; "" for Shift, Ctrl or Alt alone
};

struct HeadlessScript {
    std::vector<ScriptedKey> keys;       // in any order; sorted by tick, stable; virtual clock only
    std::vector<std::string> startKeys;  // already in the keyboard buffer when the program starts
    int displayRows = 50;                // the most rows the pretend display can show
    std::string displayName = "the display";
    std::string noRowsReason;        // if set, what setRows says when the rows are too many
    std::FILE* finalText = nullptr;  // where giveBack writes the final screen's text (UTF-8), if anywhere
};

class HeadlessDisplay : public Display {
public:
    explicit HeadlessDisplay(HeadlessScript script = {});

    void start(Keyboard& keys, const MusicQueue& music) override;
    bool setRows(int rows, std::string& whyNot) override;
    void show(const Pc::ScreenSnapshot& screen) override;
    // On the virtual clock: jumps to whichever comes first, the player's next change or the next scripted key;
    // at the same tick the player goes first, so an event raised then is seen before the key. On a clock of
    // its own: sleeps until woken, and gives up after a minute, so that a broken clock ends the program
    // instead of hanging it.
    bool waitUntil(const std::function<bool()>& done, Clock& clock) override;
    bool hasKeyboard() override;
    void wake() override;
    void giveBack(const Pc::ScreenSnapshot& finalScreen) override;

    // After the end: the screen as the program left it, and whether the virtual clock ran dry first.
    const Pc::ScreenSnapshot& finalScreen() const { return finalScreen_; }
    bool stalled() const { return stalled_; }
    // How often the platform handed a changed screen over, and the last one it handed.
    int shows() const { return shows_; }
    const Pc::ScreenSnapshot& shown() const { return shown_; }

protected:
    // The running program's player, from start on: its tick is the time of a scripted display.
    const MusicQueue& music() const { return *music_; }

private:
    HeadlessScript script_;
    Keyboard* keys_ = nullptr;
    const MusicQueue* music_ = nullptr;
    std::size_t nextKey_ = 0;
    bool stalled_ = false;
    int shows_ = 0;
    Pc::ScreenSnapshot shown_;
    Pc::ScreenSnapshot finalScreen_;
    std::mutex mutex_;
    std::condition_variable woken_;
};

}  // namespace Platform
