// Memory over a long loop: 20 runs of the demo on the virtual clock, one loop (a new machine and clock each
// run, the display kept), with the process's peak resident size and the heap in use after each run. Flat
// figures after the first run mean that a loop left running for days keeps its size. Prints figures; asserts
// nothing.
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>

#include "driver/demo.h"
#include "platform/clocks/virtual_clock.h"
#include "platform/headless/headless_display.h"
#include "platform/machine.h"

namespace {

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main() {
    constexpr int Runs = 20;
    Platform::HeadlessDisplay display;
    Platform::Loop loop(Runs);
    std::printf("run  peak RSS (KB)  heap in use (bytes)\n");
    while (loop.again()) {
        Platform::VirtualClock clock;
        Platform::runProgram(display, clock, demoMain, loop);
        std::printf("%3d  %13ld  %19zu\n", loop.runs(), peakKilobytes(), mallinfo2().uordblks);
    }
    return 0;
}
