// A loop of runs on the headless display and the virtual clock: which endings give another run, and which
// end the loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clocks/virtual_clock.h"
#include "platform/headless/headless_display.h"
#include "platform/machine.h"
#include "platform/services.h"

namespace {

void farewell(Platform::Machine& m) {
    printLine(m, "bye");
    endProgram(m);
}
void blankEnd(Platform::Machine& m) { endProgram(m); }
void errorPath(Platform::Machine& m) { setScreenSize(m, 80, 43); }
void waitsForever(Platform::Machine& m) {
    printLine(m, "waiting");
    waitKeyOrEvent(m);  // no event, no key: nothing can ever end the wait
}

TEST(Loop, AFarewellHeldToItsEndGivesAnotherRunAndEveryOtherEndingEndsTheLoop) {
    const struct {
        const char* what;
        void (*entry)(Platform::Machine&);
        std::vector<Platform::ScriptedKey> keys;
        int runs;        // the loop's
        int ran;         // runs made
        int lastStatus;  // the last run's
    } cases[] = {
        {"farewells", farewell, {}, 3, 3, 0},
        {"Shift alone in each hold", farewell, {{100, ""}}, 2, 2, 0},
        {"a key in the hold", farewell, {{100, "x"}}, 5, 1, 0},
        {"a key just after the hold: the next run's", farewell, {{Platform::LoopHoldTicks + 1, "x"}}, 5, 5, 0},
        {"a blank screen, as a key leaves it", blankEnd, {}, 5, 1, 0},
        {"the error path", errorPath, {}, 5, 1, 1},
        {"a wait nothing can end", waitsForever, {}, 5, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Platform::HeadlessScript script;
        script.keys = c.keys;
        Platform::HeadlessDisplay display(script);
        Platform::Loop loop(c.runs);
        int status = -1, runs = 0;
        while (loop.again() && runs < 10) {
            Platform::VirtualClock clock;
            status = Platform::runProgram(display, clock, c.entry, loop);
            ++runs;
        }
        EXPECT_EQ(runs, c.ran);
        EXPECT_EQ(loop.runs(), c.ran);
        EXPECT_EQ(status, c.lastStatus);
        EXPECT_FALSE(loop.again());
    }
}

}  // namespace
