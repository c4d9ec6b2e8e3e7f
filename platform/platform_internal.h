// What the platform's own files share and nothing else sees.
#pragma once

#include <functional>

namespace Platform {

class Clock;
class Display;

// Thrown by endProgram on the main thread and caught by runProgram: the program has ended.
struct ProgramExit {
    int status;
};

// The display and the clock of the program that runs.
Display& display();
Clock& clock();

// Every wait of the program: shows the screen if it changed, then blocks until done() holds; ends the program
// when nothing can ever make it hold.
void waitFor(const std::function<bool()>& done);

}  // namespace Platform

namespace MusicQueue {
// endProgram and the error path: dispatch off, queue emptied, player silent.
void dropQueue();
// The event is pending and not off: a wait for it is over.
bool eventReady();
}  // namespace MusicQueue
