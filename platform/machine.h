// The machine the demo runs on, built by runProgram from a display and a clock and handed to the program's
// entry: the text screen, the music queue with its play event, the keyboard, and the waits, the ending and the
// error path that every service shares. The demo calls it through the services (platform/services.h);
// backends only feed it (time through the clock, keys through the display) and show it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/music_queue.h"
#include "platform/pc/pit.h"
#include "platform/pc/screen_snapshot.h"
#include "platform/text_screen.h"

namespace Platform {

class Clock;
class Display;
class Loop;

class Machine {
public:
    // A fresh program start on `display` and `clock` (both outlive the machine): the player wakes the
    // display's waits.
    Machine(Display& display, Clock& clock);
    // The same, for one run of `loop`: its end holds a farewell, and keeps the display for the next run.
    Machine(Display& display, Clock& clock, Loop& loop);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    TextScreen screen;
    MusicQueue music;
    Keyboard keyboard;
    Display& display;
    Clock& clock;

    // Every wait of the program: shows the screen if it changed, then blocks until done() holds; ends the
    // program when nothing can ever make it hold.
    void waitFor(const std::function<bool()>& done);
    // endProgram: no more dispatch; queue dropped, sound off, display restored, display and keyboard given
    // back, then the clock stopped; the program ends with status 0 (1 after the error path). In a loop, a
    // final screen with text on it (the farewell) is held first, and when another run follows the display
    // keeps showing it instead of being given back.
    [[noreturn]] void end();
    // The error path of every service given a value it cannot serve: on a new line "Illegal function call in
    // WHERE", an empty line, "Hit any key to return to system", a wait for a fresh key (none when there is no
    // keyboard), then the program ends as end() ends it, but with status 1: nothing was shown. `advice`, when
    // there is any, is what the user can do about it: its lines follow the prompt after an empty line, so that
    // they are read before the key.
    [[noreturn]] void illegalFunctionCall(std::string_view where, std::string_view advice = {});

private:
    void showIfChanged();
    void holdUntilHeard();
    bool holdFarewell();

    Loop* loop_ = nullptr;      // the loop this run is one of, if any
    bool ending_ = false;       // end() has begun: a wait that fails inside it ends at once
    bool stuck_ = false;        // a wait found that nothing could ever end it
    bool inErrorPath_ = false;  // the program ends with status 1 once it has taken the error path
    bool shownAny_ = false;
    std::uint64_t shownGeneration_ = 0;
};

// The program's entry: start-up, then its main loop, until it ends through endProgram or the error path (an
// entry that returns ends as endProgram ends it).
using ProgramEntry = std::function<void(Machine&)>;

// Builds a machine on `display` and `clock`, chosen apart by the caller, starts both, and runs `entry` on it.
// Returns the exit status once the program has ended. The terminal's and the window's waits block, so they
// need a clock whose time passes by itself; the headless display runs with either kind. Each call is a new
// program on a new machine.
int runProgram(Display& display, Clock& clock, const ProgramEntry& entry);

// How long a loop holds each run's farewell before the next run starts: two seconds, as long as the window
// holds its farewell and a recording its last picture, in player ticks (1165, a few hundred microseconds
// short of 2 s). The hold is a rest the player plays, so that every clock keeps it, the virtual one too.
inline constexpr std::uint16_t LoopHoldTicks = 2 * Pc::PitClock / Pc::TicksDivisor;

// A program run again and again on one display (kebabia --loop, a screensaver): each run is a new program
// on a new machine with a fresh clock of its own (runProgram with the loop), as if started anew, so that
// no run can drift from the one before. A run that ends on its farewell holds it for LoopHoldTicks; then,
// unless a key ended the show or the hold, the program took the error path or this was the last of `runs`,
// another run follows. Between runs the display is not given back (a terminal stays in the show, a window
// open): it keeps showing the farewell, which this loop keeps for it, and is started again by the next run.
class Loop {
public:
    // `runs`: how many at most; 0 for ever, until a key.
    explicit Loop(int runs = 0) : runs_(runs) {}
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // After a run: does another follow? (Before the first: true.)
    bool again() const { return again_; }
    // Runs ended so far.
    int runs() const { return done_; }

private:
    friend class Machine;
    const int runs_;
    int done_ = 0;
    bool again_ = true;
    Pc::ScreenSnapshot farewell_;  // what the display shows between runs: it outlives each run's machine
};

// One run of `loop` on `display` and `clock` (a new clock for each run). Returns its exit status; then
// loop.again() says whether to run again.
int runProgram(Display& display, Clock& clock, const ProgramEntry& entry, Loop& loop);

}  // namespace Platform
