// The headless backend: a virtual clock that jumps straight to the next thing that happens, scripted keys,
// no display. Tests and the capture tool run the whole demo on it, deterministically, in milliseconds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace Platform {

struct ScriptedKey {
    std::uint64_t tick;  // player tick at which the key goes down
    std::string key;     // what readKey gives for it; "" for Shift, Ctrl or Alt alone
};

struct HeadlessScript {
    std::vector<ScriptedKey> keys;        // in any order; sorted by tick, stable, on start
    std::vector<std::string> startKeys;   // already in the keyboard buffer when the program starts
    int displayRows = 50;                 // the most rows the pretend display can show
    std::string displayName = "the display";
    std::string noRowsReason;             // if set, what showRows says when the rows are too many
    std::FILE* finalText = nullptr;       // where shutdown writes the final screen's text, if anywhere
};

class HeadlessBackend : public Backend {
public:
    explicit HeadlessBackend(HeadlessScript script = {});

    void start() override;
    bool showRows(int rows, std::string& whyNot) override;
    void present(const TextScreen::ScreenView& screen) override;
    bool waitUntil(const std::function<bool()>& done) override;
    bool hasKeyboard() override;
    void wake() override {}
    void shutdown(const TextScreen::ScreenView& finalScreen) override;

    // After shutdown: the screen as the program left it, and whether the clock ran dry first.
    const TextScreen::CellMemory& finalCells() const { return finalCells_; }
    int finalRows() const { return finalScreen_.rows; }
    // Size, cursor and generation as they were; `cells` points at finalCells().
    const TextScreen::ScreenView& finalScreen() const { return finalScreen_; }
    bool stalled() const { return stalled_; }
    int presents() const { return presents_; }
    // The screen as the last present() showed it.
    const TextScreen::ScreenView& shown() const { return shown_; }

private:
    HeadlessScript script_;
    std::size_t nextKey_ = 0;
    TextScreen::CellMemory finalCells_{};
    TextScreen::ScreenView finalScreen_{&finalCells_, 0, 0, true, 1, 1};
    bool stalled_ = false;
    int presents_ = 0;
    TextScreen::CellMemory shownCells_{};
    TextScreen::ScreenView shown_{&shownCells_, 0, ~std::uint64_t{0}, true, 1, 1};
};

}  // namespace Platform
