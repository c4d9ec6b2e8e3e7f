// How the window's picture reaches the screen: what the window display calls when a screen is shown and
// when the window system asks for the picture again.
//
// The picture is scaled here either way (window_picture), only where the screen changed. Two ways to the
// screen, chosen when the window opens:
//   surface   (the default) written straight into the window's own surface, and only the rectangles
//             that changed sent to the window system; no picture is kept, each dot row is drawn from the
//             screen as the scaler samples it.
//   renderer  (a renderer named in SDL_RENDER_DRIVER, or a window without a surface) written into a
//             canvas whose changed rows are uploaded to a streaming texture; the renderer copies it one to
//             one into the letterboxed area and presents the whole window each time.
// Under Xvfb, letting the renderer's software OpenGL make the linear step took most of the window's CPU;
// the surface way needs a fraction of even the renderer's one-to-one copy (bench/window/window_show_cpu.sh
// measures each).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/pc/code_page_font.h"
#include "platform/pc/screen_snapshot.h"

struct SDL_Window;

namespace Platform {

class WindowDrawing {
public:
    virtual ~WindowDrawing() = default;

    // A screen to show (a new one, or the same one after its text changed).
    virtual void show(const Pc::ScreenSnapshot& screen) = 0;
    // The window was resized (or the renderer lost its textures: `resized` too) or exposed: the whole
    // picture again.
    virtual void redraw(bool resized) = 0;
};

// The size the window really has, where that can differ from the size SDL gives it (a window manager that
// refused a full-screen request); false when it cannot be told.
using VisibleSize = std::function<bool(int& width, int& height)>;

// Chooses the way for `window` (see above) and shows black. Null, with `whyNot` saying why, when neither
// works. Main thread; the drawing must be destroyed before the window. With `visible`, the surface way lays
// the picture out for that size where it is the smaller.
std::unique_ptr<WindowDrawing> openWindowDrawing(SDL_Window* window, const TextPixels::CodePageFont& font,
                                                 std::string& whyNot, const VisibleSize& visible = {});

}  // namespace Platform
