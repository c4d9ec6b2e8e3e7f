// What the platform's own files share and nothing else sees.
#pragma once

namespace Platform {
// Thrown by endProgram on the main thread and caught by runProgram: the program has ended.
struct ProgramExit {
    int status;
};
}  // namespace Platform

namespace MusicQueue {
// endProgram and the error path: dispatch off, queue emptied, player silent.
void dropQueue();
}  // namespace MusicQueue
