// kebabia: the program a user runs. It takes no arguments and chooses its display itself.
//
// The rule (README, "Which display"): a terminal on standard output that shows 80 x 50, after asking it to
// resize, gets the show; otherwise a window, when a graphical display can be opened; otherwise the error
// path of the display there is: the terminal's, or standard output's through the headless backend.
#include <cstdio>
#include <unistd.h>

#include "driver/demo.h"
#include "platform/headless/headless_backend.h"
#include "platform/program.h"
#ifdef HAVE_KEBABIA_TERMINAL
#include "platform/terminal/terminal_backend.h"
#endif
#ifdef HAVE_KEBABIA_WINDOW
#include "platform/window/window_backend.h"
#endif

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "%s takes no arguments; it shows its demo in the terminal it is started from, "
                     "or in a window.\n", argv[0]);
        return 2;
    }
#ifdef HAVE_KEBABIA_TERMINAL
    Platform::TerminalOpen terminal = Platform::openTerminalBackend();
    if (terminal.backend && terminal.fits) return Platform::runProgram(*terminal.backend, demoMain);
#endif
#ifdef HAVE_KEBABIA_WINDOW
    Platform::WindowOpen window = Platform::openWindowBackend();
    if (window.backend) {
#ifdef HAVE_KEBABIA_TERMINAL
        terminal.backend.reset();  // the terminal gets its size back before the show starts elsewhere
#endif
        return Platform::runProgram(*window.backend, demoMain);
    }
    // Without a graphical display the error path below says all there is to say; a missing font is a
    // broken installation, which the user should hear about.
    if (window.fontMissing) std::fprintf(stderr, "kebabia: no window: %s\n", window.whyNot.c_str());
#endif
#ifdef HAVE_KEBABIA_TERMINAL
    if (terminal.backend) return Platform::runProgram(*terminal.backend, demoMain);
#endif
    // No terminal and no window: the display without 50 rows, reported on standard output, no key to wait for.
    // The reason stays short so that the message keeps to one 80-column row.
    Platform::HeadlessScript script;
    script.displayRows = 25;
    script.noRowsReason = "no terminal and no window";
    script.finalText = stdout;
    Platform::HeadlessBackend backend(script);
    return Platform::runProgram(backend, demoMain);
}
