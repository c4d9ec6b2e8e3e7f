// The terminal's keys on a thread of their own.
#include "platform/terminal/terminal_keys.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal_device.h"
#include "platform/terminal/terminal_signals.h"
#include "platform/terminal/terminal_time.h"

namespace Platform {
namespace {

using Terminal::nowMs;
using Terminal::TerminalInput;

// Only the input is taken: what the program writes to the terminal meanwhile (a window's farewell text) keeps
// the terminal's own line ends.
constexpr auto KeysOnly = Terminal::TerminalDevice::Output::Processed;

class TerminalKeysThread final : public TerminalKeys {
public:
    TerminalKeysThread(std::unique_ptr<Terminal::TerminalDevice> device, Keyboard& keys, std::function<void()> wake)
        : device_(std::move(device)), keys_(keys), wake_(std::move(wake)) {
        thread_ = std::thread([this] { run(); });
    }

    ~TerminalKeysThread() override {
        quit_ = true;
        device_->wake();
        thread_.join();
        device_->leaveRaw();  // settings back, unread input dropped
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "kebabia-keys");
        Terminal::KeyDecoder decoder;
        std::vector<TerminalInput> inputs;
        bool open = true;
        while (!quit_.load()) {
            pollfd fds[2] = {{open ? device_->fd() : -1, POLLIN, 0}, {device_->wakeFd(), POLLIN, 0}};
            int timeout = -1;
            if (const auto deadline = decoder.deadline()) timeout = int(std::max<std::int64_t>(0, *deadline - nowMs()));
            if (poll(fds, 2, timeout) < 0) continue;  // EINTR
            if (fds[1].revents & POLLIN) {
                device_->clearWake();
                // Continued after a stop from outside: the shell may have set the terminal its own way.
                if (Terminal::Signals::flags().resumed.exchange(false)) device_->enterRaw(KeysOnly);
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                std::string bytes;
                const long n = device_->readSome(bytes);
                if (n < 0) open = false;  // the terminal is gone; the show goes on without its keys
                if (n > 0) decoder.feed(bytes, nowMs(), inputs);
            }
            decoder.expire(nowMs(), inputs);
            bool any = false;
            for (const TerminalInput& input : inputs) {
                if (input.kind != TerminalInput::Kind::Key) continue;  // we ask nothing: stray replies
                keys_.keyDown(input.key);
                any = true;
            }
            inputs.clear();
            if (any) wake_();
        }
    }

    std::unique_ptr<Terminal::TerminalDevice> device_;
    Keyboard& keys_;
    std::function<void()> wake_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<TerminalKeys> takeTerminalKeys(Keyboard& keys, std::function<void()> wake) {
    if (!isatty(STDOUT_FILENO)) return nullptr;
    auto device = std::make_unique<Terminal::TerminalDevice>();
    std::string why;
    if (!device->open(why)) return nullptr;
    // A program started in the background (kebabia &) leaves the terminal to the shell: taking it would
    // stop the program (SIGTTOU) and the keys are the shell's anyway.
    if (tcgetpgrp(device->fd()) != getpgrp() || !device->enterRaw(KeysOnly)) return nullptr;
    return std::make_unique<TerminalKeysThread>(std::move(device), keys, std::move(wake));
}

}  // namespace Platform
