// The window display: the colour text screen in an SDL window, and keys from it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/display.h"
#include "platform/window/x_connection.h"

namespace Platform {

struct WindowOpen {
    std::unique_ptr<Display> display;  // null when no window can be had
    std::string whyNot;                // then: why, in a sentence for the user
};

// How long the farewell screen stays in the window after a normal end (one with text on its final screen)
// before it closes; a key closes it sooner. Closing the window by hand skips it. A recording holds its last
// picture as long (Recording::HoldSeconds).
inline constexpr int FarewellMilliseconds = 2000;

struct WindowSettings {
    // Tests that read the farewell back from the X server hold it longer than a loaded machine needs.
    int farewellMilliseconds = FarewellMilliseconds;
    // Start filling the desktop (the picture still letterboxed at 4:3). A double-click switches between
    // that and the window either way. Without a window manager to carry that out (a kiosk started with
    // xinit), the window covers the screen itself.
    bool fullscreen = false;
    // A screensaver's window (xscreensaver's --root or --window-id): draw into this X window of another
    // program, at whatever size it has, the picture letterboxed, instead of opening one; 0 is the root
    // window. No keys are read from it and a double-click does nothing (the screensaver takes the input);
    // SIGTERM, which ends a screensaver's program, ends the show as closing a window does.
    std::optional<std::uint32_t> foreignWindow = std::nullopt;
    // The X server going away under the show ends the program at once, with status 1, after this (see
    // x_connection.h); without it the line goes to standard error.
    WindowLost lost = nullptr;
};

// Opens the graphical display, then loads the screen font, then opens the window (4:3, sized to the
// desktop, resizable, the mouse pointer hidden over it; or the whole desktop; or takes the foreign window,
// through SDL's x11 driver), all before the show starts,
// so that main() can still choose another display. Without a graphical display no font is read. Main
// thread; at most one window at a time.
WindowOpen openWindowDisplay(const WindowSettings& settings = {});

}  // namespace Platform
