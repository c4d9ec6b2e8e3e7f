// The window tests' own X client: Xlib's names (None, Status, Bool...) kept away from the tests' sources.
#include <X11/Xlib.h>

#include "x_session.h"

namespace XSession {

bool destroyWindow(const std::string& display, unsigned long window) {
    ::Display* other = XOpenDisplay(display.c_str());
    if (!other) return false;
    XDestroyWindow(other, window);
    XSync(other, False);
    XCloseDisplay(other);
    return true;
}

}  // namespace XSession
