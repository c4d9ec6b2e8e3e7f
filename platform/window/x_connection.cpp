// Xlib's fatal errors, taken over. Xlib keeps its error handlers for the whole process: so does this file
// (the handler to call, the show's window, the handlers there were), set on the main thread around SDL's
// video.
#include "platform/window/x_connection.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Platform {
namespace {

WindowLost lostHandler = nullptr;
unsigned long showWindow = 0;
bool showWindowForeign = false;
XIOErrorHandler previousIoHandler = nullptr;
XErrorHandler previousErrorHandler = nullptr;
bool watching = false;

[[noreturn]] void endShow(const std::string& what) {
    const std::string line = "kebabia: " + what + ": the show ended";
    if (lostHandler) {
        lostHandler(line.c_str());
    } else {
        std::fputs((line + "\n").c_str(), stderr);
        std::fflush(stderr);
    }
    // No exit(): the other threads (the sound's, the terminal's keys) are not joined, and destructors would
    // call into a connection that is gone.
    std::_Exit(1);
}

int onIoError(Display* display) {
    const char* name = display ? DisplayString(display) : nullptr;
    endShow(std::string("the X server") + (name && *name ? std::string(" ") + name : "") +
            " went away (it ended, or it closed this program's connection)");
}

int onProtocolError(Display* display, XErrorEvent* error) {
    const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
    // A graphics context made for a window that had gone was never made: freeing it is a BadGC.
    if (showWindowForeign && (gone || error->error_code == BadGC)) return 0;
    if (gone && showWindow != 0 && error->resourceid == showWindow) endShow("another program destroyed the window");
    char text[128] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    endShow("the X server refused a request (" + std::string(text) + ", request " +
            std::to_string(int(error->request_code)) + "." + std::to_string(int(error->minor_code)) + ")");
}

}  // namespace

void watchXConnection(WindowLost lost, bool foreign) {
    lostHandler = lost;
    showWindowForeign = foreign;
    if (watching) return;
    previousIoHandler = XSetIOErrorHandler(onIoError);
    previousErrorHandler = XSetErrorHandler(onProtocolError);
    watching = true;
}

void watchShowWindow(unsigned long window) { showWindow = window; }

void unwatchXConnection() {
    if (!watching) return;
    XSetIOErrorHandler(previousIoHandler);
    XSetErrorHandler(previousErrorHandler);
    watching = false;
    lostHandler = nullptr;
    showWindow = 0;
    showWindowForeign = false;
}

}  // namespace Platform
