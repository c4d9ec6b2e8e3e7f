// Starting and stopping a private Xvfb, running helper commands, and child processes for the window tests.
#include "x_session.h"

#include "tests/support/test_files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Starts the outside processes the window tests need and sees to their end. Xvfb and WindowManager
// fork, exec and then hold the caller until the new process shows that it is ready; Child spawns
// and returns at once. A pid_ above zero marks a process that did start, and a failed start leaves
// it at -1, so the destructors have nothing to signal. Helper commands pass through captureBytes,
// which capture wraps as text and WindowManager polls with. A WindowManager needs its X server up
// first, as it is given the display name.
extern char** environ;

namespace XSession {

Xvfb::Xvfb(const std::string& screen) {
    int fds[2];
    // Close-on-exec on both ends keeps the pipe out of exec'd programs; the child lifts it again
    // for the write end alone.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    const std::string fd = std::to_string(fds[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies for any reason takes its server with it
        fcntl(fds[1], F_SETFD, 0);         // the write end is the one Xvfb keeps
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0), dup2(devnull, 1), dup2(devnull, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // Were this copy of the write end left open, a server that dies early would never show as end
    // of file in the loop below.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        error_ = "fork failed";
        return;
    }
    // Xvfb writes the display number once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The number can arrive in pieces, so only the newline ends it: "9" and then "9\n" make
    // display ":99", not ":9".
    while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
        // The 200 ms limit brings the loop back to its deadline check while the server is silent.
        if (poll(&p, 1, 200) <= 0) continue;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, std::size_t(n));
    }
    close(fds[0]);
    // Reached both at end of file and after 20 seconds. The child is reaped here, as pid_ is not
    // set yet and the destructor would pass it by.
    if (number.find('\n') == std::string::npos) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        error_ = "Xvfb did not start (is the xvfb package installed?)";
        return;
    }
    pid_ = pid;
    display_ = ":" + number.substr(0, number.find('\n'));
}

Xvfb::~Xvfb() { stop(SIGTERM); }

void Xvfb::stop(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    // The pid may be reused once reaped; clearing it makes a second stop, or the destructor after
    // a stop, do nothing.
    pid_ = -1;
}

WindowManager::WindowManager(const std::string& display) {
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0), dup2(devnull, 1), dup2(devnull, 2);
        // Xvfb has only the core fonts; evilwm will not start without one for its window titles.
        execlp("evilwm", "evilwm", "-display", display.c_str(), "-fn", "fixed", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        error_ = "fork failed";
        return;
    }
    // It is managing once it has put up its check window on the root.
    const std::string check = "xprop -display " + display + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
    // 200 tries with 50 ms pauses give at least 10 seconds, plus the time xprop itself takes.
    for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        // A failed xprop counts as empty text, so it leads to another try.
        if (capture(check).value_or("").find("window id") != std::string::npos) {
            pid_ = pid;
            return;
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    error_ = "evilwm did not start (are the evilwm and x11-utils packages installed?)";
}

WindowManager::~WindowManager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

std::optional<std::vector<unsigned char>> captureBytes(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::vector<unsigned char> out;
    unsigned char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
    const int status = pclose(pipe);
    // Death by a signal is non-zero too; output read up to then is dropped.
    if (status != 0) return std::nullopt;
    return out;
}

std::optional<std::string> capture(const std::string& command) {
    const auto bytes = captureBytes(command);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

void pressKey(const std::string& window, const std::string& key) {
    // capture returns only after xdotool has exited, so the keyup below always follows the press.
    // Neither result is looked at.
    capture("xdotool key --window " + window + " " + key + " 2>/dev/null");
    capture("xdotool keyup " + key);  // through XTEST: a key the server no longer holds is left as it is
}

Child::Child(const std::string& program, const std::map<std::string, std::string>& environment,
             const std::string& outPath, const std::string& errPath, const std::vector<std::string>& arguments) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        // Split at the first '=', as values may hold more: "A=b=c" is name "A", value "b=c".
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : environment) {
        if (value.empty()) env.erase(name);
        else env[name] = value;
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These pointers reach into the strings of entries, which must therefore be complete by now
    // and stay unchanged until the spawn.
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so program has to be a path to the file.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
    // Once alive() has recorded an end, the child is already reaped and its pid may belong to
    // another process.
    if (pid_ > 0 && !status_ && !signal_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Child::alive() {
    if (pid_ <= 0 || status_ || signal_) return false;
    int status = 0;
    // The first call that finds the child ended also reaps it, so its result must be stored now;
    // later calls answer from status_ or signal_.
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
    else signal_ = WTERMSIG(status);
    return false;
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // alive() comes first, so even a zero limit gets one check and picks up a child that has
    // already ended.
    while (alive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return status_;
}

std::string readFile(const std::string& path) { return readWholeFile(path); }

std::optional<Rgb8Picture> parsePpm(const std::vector<unsigned char>& bytes) {
    // "P6", width, height, maxval (255), each after white space or a # comment line, then one white space
    // byte and the dots.
    std::size_t at = 0;
    // Each call goes on from where the last one left at, and stops on the byte after the digits.
    auto token = [&]() -> std::optional<long> {
        // A comment is skipped up to its newline, which the next turn takes as white space.
        while (at < bytes.size() && (std::isspace(bytes[at]) || bytes[at] == '#'))
            if (bytes[at++] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
        long v = 0;
        const std::size_t start = at;
        while (at < bytes.size() && std::isdigit(bytes[at])) v = v * 10 + (bytes[at++] - '0');
        if (at == start) return std::nullopt;
        return v;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') return std::nullopt;
    at = 2;
    const auto w = token(), h = token(), max = token();
    if (!w || !h || !max || *max != 255 || at >= bytes.size()) return std::nullopt;
    // Exactly one byte is skipped: the first dot may itself have the value of a white space
    // character, such as 10 or 32.
    ++at;
    Rgb8Picture p;
    p.width = int(*w);
    p.height = int(*h);
    // Three bytes a dot: 640 by 480 needs 921600. Fewer is a failure, while extra bytes at the end
    // are ignored.
    if (bytes.size() - at < std::size_t(p.width) * p.height * 3) return std::nullopt;
    p.rgb.assign(bytes.begin() + at, bytes.begin() + at + std::size_t(p.width) * p.height * 3);
    return p;
}

}  // namespace XSession
