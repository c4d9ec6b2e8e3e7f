// The terminal display. Implements Display over a TerminalDevice:
//   setRows    takes the terminal (alternate screen, raw mode, hidden cursor, keyboard probe) if it fits
//   show       one non-blocking refresh at a time through the diff painter; changes made while one is still
//              being written are merged into the next
//   waitUntil  polls keys, the wake-up descriptor and pending output; acts on the signals' flags, pausing the
//              clock while the program is stopped
//   giveBack   gives everything back, then leaves the final screen's text on the normal screen
// Until the terminal is taken (the error path of a terminal that is too small), show writes the screen's text
// as plain lines instead, so the message is read before the key it asks for.
#include "platform/terminal/terminal_display.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/terminal/colour_mode.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/plain_text.h"
#include "platform/terminal/screen_painter.h"
#include "platform/terminal/terminal_device.h"
#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/terminal_signals.h"
#include "platform/terminal/write_queue.h"
#include "platform/text_screen.h"

namespace Platform {

namespace {

using Terminal::describeMisfit;
using Terminal::fits;
using Terminal::sizeRequest;
using Terminal::TerminalDevice;
using Terminal::TerminalInput;
using Terminal::TerminalSize;

constexpr int Columns = TextScreen::Columns;
constexpr int ShowRows = TextScreen::MaxRows;
// How long a resize request may take to show in the window size.
constexpr int ResizeWaitMs = 300;
// How long shutdown waits for the answer to our own query, so that it does not arrive at the shell.
constexpr int ReplyWaitMs = 200;
// How long giving the terminal back waits for a terminal that has stopped reading.
constexpr int FlushTimeoutMs = 1000;

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class TerminalDisplay final : public Display {
public:
    TerminalDisplay(std::unique_ptr<TerminalDevice> device, TerminalSize original, bool resized,
                    Terminal::ColourMode mode)
        : device_(std::move(device)),
          original_(original),
          resized_(resized),
          size_(device_->size()),
          painter_(mode),
          output_([this](std::string_view bytes) { return device_->writeSome(bytes); }) {
        updateRestore();
    }

    ~TerminalDisplay() override {
        if (!givenBack_) restoreTerminal();
    }

    bool setRows(int rows, std::string& whyNot) override {
        if (showing_) return true;  // once shown, a terminal that shrinks shows what fits
        size_ = device_->size();
        if (!fits(size_, rows)) {
            whyNot = describeMisfit(size_);
            return false;
        }
        takeTerminal(true);
        return true;
    }

    void show(const TextScreen::Snapshot& screen) override {
        screen_ = &screen;
        changed_ = true;
        if (!showing_) return writePlainText(screen, false);
        flushOutput();
        refreshIfDue();
    }

    bool waitUntil(const std::function<bool()>& done, Clock& clock) override {
        // Outside the show (the error path's wait for a key) raw mode lasts only as long as the wait.
        const bool rawForWait = !device_->raw() && !keyboardLost_;
        if (rawForWait) device_->enterRaw();
        // What has come already is taken in before done() is asked: a machine too slow for the music
        // starts every wait with the event pending, and would otherwise never see a key.
        if (!keyboardLost_) readKeys();
        decoder_.expire(nowMs(), inputs_);
        takeInputs();
        bool result = true;
        for (;;) {
            serviceSignals(clock);
            if (done()) break;
            refreshIfDue();
            // Without keys, only the show's clock can still end a wait; the error path has none running.
            if (keyboardLost_ && !showing_) {
                result = false;
                break;
            }
            pollfd fds[2] = {{keyboardLost_ ? -1 : device_->fd(), short(POLLIN | (output_.pending() ? POLLOUT : 0)), 0},
                             {device_->wakeFd(), POLLIN, 0}};
            int timeout = -1;
            if (const auto deadline = decoder_.deadline())
                timeout = int(std::max<std::int64_t>(0, *deadline - nowMs()));
            if (poll(fds, 2, timeout) < 0) continue;  // EINTR: a signal; its flag is looked at above
            if (fds[1].revents & POLLIN) device_->clearWake();
            if (fds[0].revents & POLLOUT) flushOutput();
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) readKeys();
            decoder_.expire(nowMs(), inputs_);
            takeInputs();
        }
        if (rawForWait && device_->raw()) device_->leaveRaw();
        return result;
    }

    bool hasKeyboard() override { return !keyboardLost_; }

    void wake() override { device_->wake(); }

    void giveBack(const TextScreen::Snapshot& finalScreen) override {
        if (givenBack_) return;
        givenBack_ = true;
        restoreTerminal();
        writePlainText(finalScreen, true);
    }

private:
    // Appends to the output and writes what the terminal takes now.
    void queue(std::string_view bytes) {
        if (!output_.queue(bytes)) keyboardLost_ = true;  // the terminal is gone, and with it the keys
    }

    void flushOutput() {
        if (!output_.flush()) keyboardLost_ = true;  // the terminal is gone, and with it the keys
    }

    // Finishes the refresh being written: what follows it must not land inside one of its sequences.
    void finishOutput() {
        if (output_.pending()) device_->writeAll(output_.unwritten(), FlushTimeoutMs);
        output_.drop();
    }

    void refreshIfDue() {
        if (!showing_ || !screen_ || output_.pending()) return;
        if (!repaint_ && !changed_) return;
        if (repaint_) painter_.invalidate();
        const TerminalSize size = size_.rows == 0 ? TerminalSize{ShowRows, Columns} : size_;
        painter_.refresh(*screen_, Terminal::placeScreen(size.rows, size.columns, screen_->rows), output_.frame());
        changed_ = false;
        repaint_ = false;
        flushOutput();
    }

    void takeTerminal(bool probe) {
        device_->enterRaw();
        std::string enter(Terminal::EnterShow);
        if (probe) {
            enter += Terminal::KeyboardProbe;
            awaitingReply_ = true;
        } else if (kittyWanted_) {
            enter += Terminal::KittyPush;
            kittyPushed_ = true;
        }
        queue(enter);
        showing_ = true;
        repaint_ = true;
        updateRestore();
    }

    void updateRestore() {
        Terminal::Signals::setRestore(Terminal::restoreSequence(showing_, kittyPushed_, resized_, original_));
    }

    void leaveShow() {
        finishOutput();
        device_->writeAll(Terminal::leaveSequence(kittyPushed_), FlushTimeoutMs);
        showing_ = false;
        kittyPushed_ = false;
        updateRestore();
    }

    // Reads and drops input until the reply to our probe has come, for a short while at most.
    void awaitReply() {
        const std::int64_t end = nowMs() + ReplyWaitMs;
        while (awaitingReply_ && !keyboardLost_) {
            const std::int64_t left = end - nowMs();
            if (left <= 0) break;
            pollfd in{device_->fd(), POLLIN, 0};
            if (poll(&in, 1, int(left)) <= 0) continue;
            std::string bytes;
            if (device_->readSome(bytes) < 0) break;
            decoder_.feed(bytes, nowMs(), inputs_);
            for (const TerminalInput& input : inputs_)
                if (input.kind == TerminalInput::Kind::DeviceAttributes) awaitingReply_ = false;
            inputs_.clear();
        }
    }

    // Everything back as it was: show left, termios, input flushed, size.
    void restoreTerminal() {
        if (showing_) {
            finishOutput();
            awaitReply();
            leaveShow();
        }
        if (device_->raw()) device_->leaveRaw();
        if (resized_) {
            device_->writeAll(sizeRequest(original_), FlushTimeoutMs);
            resized_ = false;
        }
        Terminal::Signals::setRestore("");
    }

    // Ctrl-Z: the terminal given back and the clock paused while stopped; then all taken again and
    // repainted, and the music goes on where it was.
    void suspend(bool wholeGroup, Clock& clock) {
        clock.pause();
        const bool wasShowing = showing_, wasRaw = device_->raw();
        kittyWanted_ = kittyPushed_;
        if (wasShowing) leaveShow();
        if (wasRaw) device_->leaveRaw();
        Terminal::Signals::stopProgram(wholeGroup);
        Terminal::Signals::flags().resumed = false;
        size_ = device_->size();
        if (wasShowing) takeTerminal(false);
        else if (wasRaw) device_->enterRaw();
        clock.resume();
    }

    void serviceSignals(Clock& clock) {
        Terminal::Signals::Flags& flags = Terminal::Signals::flags();
        if (flags.resized.exchange(false)) {
            size_ = device_->size();
            repaint_ = true;
        }
        if (flags.resumed.exchange(false)) {
            // Continued after a stop we did not make ourselves (SIGSTOP): the shell may have had the
            // terminal meanwhile and set it up its own way.
            if (device_->raw()) device_->enterRaw();
            if (showing_) {
                queue(Terminal::EnterShow);
                size_ = device_->size();
                repaint_ = true;
            }
        }
        if (flags.suspend.exchange(false)) suspend(false, clock);
        if (ctrlZ_) {
            ctrlZ_ = false;
            suspend(true, clock);
        }
    }

    void readKeys() {
        std::string bytes;
        const long n = device_->readSome(bytes);
        if (n < 0) keyboardLost_ = true;
        if (n > 0) decoder_.feed(bytes, nowMs(), inputs_);
    }

    void takeInputs() {
        for (const TerminalInput& input : inputs_) {
            switch (input.kind) {
            case TerminalInput::Kind::KittyFlags:
                if (showing_ && !kittyPushed_) {
                    queue(Terminal::KittyPush);
                    kittyPushed_ = true;
                    updateRestore();
                }
                break;
            case TerminalInput::Kind::DeviceAttributes: awaitingReply_ = false; break;
            case TerminalInput::Kind::Key:
                // Raw mode turns Ctrl-Z into a byte; it still suspends, as it would in any program.
                if (input.key == "\x1a") ctrlZ_ = true;
                else Keyboard::keyDown(input.key);
                break;
            }
        }
        inputs_.clear();
    }

    void writePlainText(const TextScreen::Snapshot& screen, bool final) {
        const std::string out = plainText_.next(screen, final);
        if (!out.empty()) device_->writeAll(out, FlushTimeoutMs);
    }

    std::unique_ptr<TerminalDevice> device_;
    TerminalSize original_;
    bool resized_;  // a size request was sent: the original size is asked for again on leaving
    TerminalSize size_;

    bool showing_ = false;
    bool kittyPushed_ = false;
    bool kittyWanted_ = false;    // pushed before a suspend: push again on taking the terminal back
    bool awaitingReply_ = false;  // the probe's DA1 answer has not come yet
    bool keyboardLost_ = false;
    bool givenBack_ = false;
    bool ctrlZ_ = false;  // read as a key: suspend at the top of the wait loop

    Terminal::ScreenPainter painter_;
    const TextScreen::Snapshot* screen_ = nullptr;  // the live screen, once the platform has handed it over
    bool changed_ = false;                          // handed over again since the last refresh
    bool repaint_ = true;
    Terminal::WriteQueue output_;

    Terminal::KeyDecoder decoder_;
    std::vector<TerminalInput> inputs_;

    Terminal::PlainTextWriter plainText_;
};

}  // namespace

TerminalOpen openTerminalDisplay(const TerminalSettings& settings) {
    TerminalOpen result;
    if (!isatty(STDOUT_FILENO)) {
        result.whyNot = "standard output is not a terminal";
        return result;
    }
    auto device = std::make_unique<TerminalDevice>();
    if (!device->open(result.whyNot)) return result;

    const TerminalSize original = device->size();
    TerminalSize now = original;
    // Once asked, the size is set back on leaving, whatever came of it: a terminal may follow the request
    // after we stopped waiting, and setting back one that ignored it changes nothing.
    const bool resizeAsked = !fits(now, ShowRows);
    if (resizeAsked) {
        // Ask once, keeping a width that is already enough, and give the window a moment to follow.
        device->writeAll(sizeRequest({std::max(now.rows, ShowRows), std::max(now.columns, Columns)}), ResizeWaitMs);
        const std::int64_t end = nowMs() + ResizeWaitMs;
        while (!fits(now, ShowRows)) {
            const std::int64_t left = end - nowMs();
            if (left <= 0) break;
            pollfd winch{device->wakeFd(), POLLIN, 0};  // SIGWINCH wakes it
            poll(&winch, 1, int(std::min<std::int64_t>(left, 20)));
            device->clearWake();
            now = device->size();
        }
    }
    result.fits = fits(now, ShowRows);
    if (!result.fits) result.whyNot = describeMisfit(now);
    result.rows = now.rows;
    result.columns = now.columns;
    const Terminal::ColourMode mode =
        settings.colours ? *settings.colours : Terminal::chooseColourMode(Terminal::readColourEnvironment());
    result.display = std::make_unique<TerminalDisplay>(std::move(device), original, resizeAsked, mode);
    return result;
}

}  // namespace Platform
