// A private X server for the window tests, and the small process tools they drive it with.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace XSession {

// Xvfb on a free display (it picks the number itself through -displayfd), stopped on destruction.
class Xvfb {
public:
    // `screen` as Xvfb's -screen 0 argument, e.g. "1280x1024x24".
    explicit Xvfb(const std::string& screen = "1280x1024x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& display() const { return display_; }  // ":N"
    const std::string& error() const { return error_; }      // why it is not running
    // Ends it now with `signal` (SIGTERM: it shuts down; SIGKILL: it is gone at once), and waits for it.
    void stop(int signal);

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

// A small window manager (evilwm) on a display, for what only a window manager does (full screen), stopped
// on destruction.
class WindowManager {
public:
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string error_;
};

// Runs `command` through /bin/sh and returns its standard output (nullopt when it exits non-zero).
std::optional<std::string> capture(const std::string& command);
// The same for binary output.
std::optional<std::vector<unsigned char>> captureBytes(const std::string& command);

// Presses and lets go `key` (xdotool's name) on `window` of the X server in DISPLAY, and makes sure that the
// server holds no such key afterwards. xdotool's key --window takes XTEST for each of the two while the
// window has the focus, else sends the window an event: a window that goes at the press (a key ends the
// show) gets its release only as an event, the server keeps the key held, and its repeats go into whatever
// window has the focus next.
void pressKey(const std::string& window, const std::string& key);

// A child process with some environment variables set (an empty value unsets one), its standard output and
// standard error in files.
class Child {
public:
    Child(const std::string& program, const std::map<std::string, std::string>& environment, const std::string& outPath,
          const std::string& errPath, const std::vector<std::string>& arguments = {});
    ~Child();  // ends the child if it still runs
    pid_t pid() const { return pid_; }
    // Still running?
    bool alive();
    // The exit status once it has ended within `limit`; nullopt if it is still running then (or was killed
    // by a signal: `signalled` then says which).
    std::optional<int> wait(std::chrono::milliseconds limit);
    int signalled() const { return signal_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    int signal_ = 0;
};

std::string readFile(const std::string& path);

// Destroys `window` on `display` as another client of the X server would (x_client.cpp); false when the
// display does not open.
bool destroyWindow(const std::string& display, unsigned long window);

// A picture read from a binary PPM (P6), as `convert ... ppm:-` writes it.
struct Rgb8Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};
std::optional<Rgb8Picture> parsePpm(const std::vector<unsigned char>& bytes);

}  // namespace XSession
