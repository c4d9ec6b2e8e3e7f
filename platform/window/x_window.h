// What the window display asks of the X server itself, where SDL does not say or does not do it: the window
// of another program that a screensaver hands over (that it exists, its size, its changes), whether a window
// manager runs, the size a window really has, and covering the screen when nobody else will.
//
// Queries go over a connection of their own (XCB), so that a window that does not exist is an answer, not
// an X error that ends the program. Only for SDL's x11 driver; main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct SDL_Window;
struct SDL_SysWMmsg;

namespace XWindow {

struct Size {
    int width = 0, height = 0;
};

// The window `id` on the display in DISPLAY (0: the root window of its screen, which `id` is then set to),
// and its size; nullopt, with `whyNot` saying why, when there is no such window or no display.
std::optional<Size> findWindow(std::uint32_t& id, std::string& whyNot);

// Does a window manager run on the display? (The window that root's _NET_SUPPORTING_WM_CHECK names exists
// and names itself, as window managers leave it.)
bool windowManagerRuns();

// The size `window` really has on the X server; nullopt when that cannot be told (another driver). SDL keeps
// the size it asked for when nobody carries out a full-screen request.
std::optional<Size> realSize(SDL_Window* window);

// Moves and sizes `window` to cover the screen of `size` from its top-left corner: what a window manager
// does for a full-screen window, done here when there is none.
void coverScreen(SDL_Window* window, Size size);

// A window SDL took from another program gets no events from the X server unless asked: asks for its size
// changes and exposures on SDL's own connection, so that SDL reports them as for its own windows.
void followForeignWindow(SDL_Window* window);

// Is this X event (SDL_SYSWMEVENT) the end of `window`, destroyed by the program it belongs to?
bool destroyed(const SDL_SysWMmsg& message, SDL_Window* window);

}  // namespace XWindow
