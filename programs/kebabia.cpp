// kebabia: the program a user runs, and the one place that knows every display and clock. It takes no
// arguments and chooses its display itself.
//
// The rule (README, "Which display"): a terminal on standard output that shows 80 x 50, after asking it to
// resize, gets the show; otherwise a window, when a graphical display can be opened; otherwise the error
// path of the display there is: the terminal's, or standard output's through the headless display. The show
// runs on the audio device's clock, or the silent timer's when no device opens.
#include <cstdio>
#include <memory>

#include "driver/demo.h"
#include "platform/clocks/virtual_clock.h"
#include "platform/headless/headless_display.h"
#include "platform/program.h"
#ifdef HAVE_KEBABIA_BACKENDS
#include "platform/clocks/real_time_clocks.h"
#include "platform/terminal/terminal_display.h"
#include "platform/window/window_display.h"
#endif

#ifdef HAVE_KEBABIA_BACKENDS
namespace {

int showOn(Platform::Display& display) {
    const std::unique_ptr<Platform::Clock> clock = Platform::openRealTimeClock();
    return Platform::runProgram(display, *clock, demoMain);
}

}  // namespace
#endif

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr,
                     "%s takes no arguments; it shows its demo in the terminal it is started from, "
                     "or in a window.\n",
                     argv[0]);
        return 2;
    }
#ifdef HAVE_KEBABIA_BACKENDS
    Platform::TerminalOpen terminal = Platform::openTerminalDisplay();
    if (terminal.display && terminal.fits) return showOn(*terminal.display);
    Platform::WindowOpen window = Platform::openWindowDisplay();
    if (window.display) {
        terminal.display.reset();  // the terminal gets its size back before the show starts elsewhere
        return showOn(*window.display);
    }
    // Without a graphical display the error path below says all there is to say; a missing font is a
    // broken installation, which the user should hear about.
    if (window.fontMissing) std::fprintf(stderr, "kebabia: no window: %s\n", window.whyNot.c_str());
    if (terminal.display) return showOn(*terminal.display);
#endif
    // No terminal and no window: the display without 50 rows, reported on standard output, no key to wait
    // for, so no clock needs to run. The reason stays short so that the message keeps to one 80-column row.
    Platform::HeadlessScript script;
    script.displayRows = 25;
    script.noRowsReason = "no terminal and no window";
    script.finalText = stdout;
    Platform::HeadlessDisplay display(script);
    Platform::VirtualClock clock;
    return Platform::runProgram(display, clock, demoMain);
}
