// kebabia: the program a user runs. It takes no arguments and chooses its display itself.
#include <cstdio>
#include <unistd.h>

#include "driver/demo.h"
#include "platform/headless/headless_backend.h"
#include "platform/program.h"
#ifdef HAVE_KEBABIA_TERMINAL
#include "platform/terminal/terminal_backend.h"
#endif

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "%s takes no arguments; it shows its demo in the terminal it is started from.\n",
                     argv[0]);
        return 2;
    }
#ifdef HAVE_KEBABIA_TERMINAL
    Platform::TerminalOpen terminal = Platform::openTerminalBackend();
    if (terminal.backend) return Platform::runProgram(*terminal.backend, demoMain);
#endif
    // No terminal to show it in: the display without 50 rows, reported on standard output, no key to wait for.
    Platform::HeadlessScript script;
    script.displayRows = 25;
    script.displayName = isatty(STDOUT_FILENO) ? "this terminal" : "standard output (not a terminal)";
    script.finalText = stdout;
    Platform::HeadlessBackend backend(script);
    return Platform::runProgram(backend, demoMain);
}
