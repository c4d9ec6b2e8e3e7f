// Keeping libraries' own messages off the user's terminal while they are set up.
#pragma once

namespace Platform {

// While this lives, standard error goes to /dev/null. Libraries that probe their devices (ALSA, the
// display servers' client libraries, OpenGL drivers) print what they tried on standard error, which is the
// user's terminal, and they say it again through their own error calls, from which the program builds a
// message of its own. Around set-up calls only, while nothing else writes to standard error: it is the
// whole process's.
class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr() { restore(); }
    // Standard error back as it was, before the set-up is over (for one that runs on another thread and
    // outlives its wait). Once: later calls, and the destructor, do nothing.
    void restore();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

}  // namespace Platform
