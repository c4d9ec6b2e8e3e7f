// Xlib's fatal errors on SDL's connection, taken over. Left to Xlib, the X server going away under the show
// (it ends or is killed, xkill closes this program's connection) or another client destroying the window
// would print Xlib's words on the launching terminal and exit() from wherever it was noticed, leaving that
// terminal as the program had set it. And another program's window (a screensaver's) can go at any moment,
// under any request SDL makes.
#pragma once

namespace Platform {

// Called once, on the thread that noticed, with one line saying what happened; the program then ends at once
// with status 1. It gives back what must not be left behind (the launching terminal) and writes the line.
using WindowLost = void (*)(const char* line);

// Takes over Xlib's I/O error handler and its protocol error handler, from before SDL's video set-up (SDL
// keeps the handler it finds, calls it from its own, and puts it back as it closes its connection, when the
// last requests' errors come in) to after SDL's video has quit (unwatchXConnection). Without `lost` the line
// goes to standard error. `foreign`: the show draws in another program's window, which may go at any moment
// (xscreensaver destroys its window right after it sends SIGTERM): an X error about a window, drawable or
// graphics context that no longer exists is passed over (the show is ending, or ends at the window's
// DestroyNotify). Main thread.
void watchXConnection(WindowLost lost, bool foreign);

// The X window the show draws in, once there is one, so that its destruction by another client is told
// apart.
void watchShowWindow(unsigned long window);

// Puts back the handlers there were.
void unwatchXConnection();

}  // namespace Platform
