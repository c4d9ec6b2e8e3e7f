// The terminal backend. Implements Backend over a TerminalDevice:
//   start       the real-time clock (audio device, else the silent timer)
//   showRows    takes the terminal (alternate screen, raw mode, hidden cursor, keyboard probe) if it fits
//   present     one non-blocking refresh at a time through the diff painter; changes made while one is
//               still being written are merged into the next
//   waitUntil   polls keys, the wake-up descriptor and pending output; acts on the signals' flags
//   shutdown    gives everything back, then leaves the final screen's text on the normal screen
// Until the terminal is taken (the error path of a terminal that is too small), present writes the
// screen's text as plain lines instead, so the message is read before the key it asks for.
#include "platform/terminal/terminal_backend.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/text_screen.h"
#include "platform/music_queue.h"
#include "platform/terminal/code_page_437.h"
#include "platform/terminal/colour_mode.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen_painter.h"
#include "platform/terminal/terminal_device.h"

namespace Platform {

namespace {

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

// Taking the terminal: alternate screen, no cursor, no automatic wrap (a glyph that some terminal draws
// wide then cannot scroll the screen), and the kitty keyboard probe followed by DA1, which every terminal
// answers: a kitty flags reply before it means the protocol is there.
constexpr std::string_view EnterShow = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr std::string_view KeyboardProbe = "\x1b[?u\x1b[c";
// Report key presses, releases, and every key (modifiers alone included) as an escape code.
constexpr std::string_view KittyPush = "\x1b[>11u";
constexpr std::string_view KittyPop = "\x1b[<u";

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string sizeRequest(TerminalSize size) {
    return "\x1b[8;" + std::to_string(size.rows) + ";" + std::to_string(size.columns) + "t";
}

// An unknown size (a serial line that reports none) is taken to fit: there is nothing better to go on.
bool fits(TerminalSize size, int rows) {
    return (size.rows == 0 && size.columns == 0) || (size.rows >= rows && size.columns >= Columns);
}

// Short enough to keep "Illegal function call in setScreenSize (80, 50): ..." on one 80-column row; the
// call's own arguments say what was needed.
std::string describeMisfit(TerminalSize size, int rows) {
    (void)rows;
    return "the terminal has " + std::to_string(size.columns) + " x " + std::to_string(size.rows);
}

class TerminalBackend final : public Backend {
public:
    TerminalBackend(std::unique_ptr<TerminalDevice> device, TerminalSize original, bool resized,
                    Terminal::ColourMode mode)
        : device_(std::move(device)), original_(original), resized_(resized), size_(device_->size()),
          painter_(mode) {
        pending_.reserve(64 * 1024);
        updateRestore();
    }

    ~TerminalBackend() override {
        if (!shutDown_) giveBack();
    }

    void start() override {
        clock_ = openRealTimeClock();
        clock_->start();
    }

    bool showRows(int rows, std::string& whyNot) override {
        if (showing_) return true;  // once shown, a terminal that shrinks shows what fits
        size_ = device_->size();
        if (!fits(size_, rows)) {
            whyNot = describeMisfit(size_, rows);
            return false;
        }
        takeTerminal(true);
        return true;
    }

    void present(const TextScreen::ScreenView& screen) override {
        view_ = screen;
        haveView_ = true;
        if (!showing_) return writePlainText(screen, false);
        flushOutput();
        refreshIfDue();
    }

    bool waitUntil(const std::function<bool()>& done) override {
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
            serviceSignals();
            if (done()) break;
            refreshIfDue();
            // Without keys, only the show's clock can still end a wait; the error path has none running.
            if (keyboardLost_ && (!clock_ || !showing_)) {
                result = false;
                break;
            }
            pollfd fds[2] = {{keyboardLost_ ? -1 : device_->fd(), short(POLLIN | (outputPending() ? POLLOUT : 0)), 0},
                             {device_->wakeFd(), POLLIN, 0}};
            int timeout = -1;
            if (const auto deadline = decoder_.deadline()) timeout = int(std::max<std::int64_t>(0, *deadline - nowMs()));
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

    void shutdown(const TextScreen::ScreenView& finalScreen) override {
        if (shutDown_) return;
        shutDown_ = true;
        giveBack();
        writePlainText(finalScreen, true);
    }

private:
    bool outputPending() const { return pendingOffset_ < pending_.size(); }

    // Appends to the output and writes what the terminal takes now.
    void queue(std::string_view bytes) {
        if (!outputPending()) {
            pending_.clear();
            pendingOffset_ = 0;
        }
        pending_.append(bytes);
        flushOutput();
    }

    void flushOutput() {
        if (!outputPending()) return;
        const long written = device_->writeSome(std::string_view(pending_).substr(pendingOffset_));
        if (written < 0) {
            keyboardLost_ = true;  // the terminal is gone, and with it the keys
            pendingOffset_ = pending_.size();
        } else {
            pendingOffset_ += std::size_t(written);
        }
    }

    // Finishes the refresh being written: what follows it must not land inside one of its sequences.
    void finishOutput() {
        if (outputPending()) device_->writeAll(std::string_view(pending_).substr(pendingOffset_), FlushTimeoutMs);
        pending_.clear();
        pendingOffset_ = 0;
    }

    void refreshIfDue() {
        if (!showing_ || !haveView_ || outputPending()) return;
        if (!repaint_ && view_.generation == paintedGeneration_) return;
        if (repaint_) painter_.invalidate();
        pending_.clear();
        pendingOffset_ = 0;
        const TerminalSize size = size_.rows == 0 ? TerminalSize{ShowRows, Columns} : size_;
        painter_.refresh(view_, Terminal::placeScreen(size.rows, size.columns, view_.rows), pending_);
        paintedGeneration_ = view_.generation;
        repaint_ = false;
        flushOutput();
    }

    void takeTerminal(bool probe) {
        device_->enterRaw();
        std::string enter(EnterShow);
        if (probe) {
            enter += KeyboardProbe;
            awaitingReply_ = true;
        } else if (kittyWanted_) {
            enter += KittyPush;
            kittyPushed_ = true;
        }
        queue(enter);
        showing_ = true;
        repaint_ = true;
        updateRestore();
    }

    // What leaving the show writes. A refresh's synchronized update is ended in case it was cut short; the
    // keyboard protocol's stack belongs to the alternate screen, so it is popped before leaving that.
    std::string leaveSequence() const {
        std::string s = "\x1b[?2026l\x1b[0m";
        if (kittyPushed_) s += KittyPop;
        s += "\x1b[?7h\x1b[?25h\x1b[?1049l";
        return s;
    }

    // What a signal handler writes: a CAN first ends any sequence that a refresh left half-written.
    void updateRestore() {
        std::string s;
        if (showing_) s = "\x18" + leaveSequence();
        if (resized_) s += sizeRequest(original_);
        device_->setRestore(s);
    }

    void leaveShow() {
        finishOutput();
        device_->writeAll(leaveSequence(), FlushTimeoutMs);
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

    // Everything back as it was: clock stopped, show left, termios, input flushed, size.
    void giveBack() {
        if (clock_) clock_->stop();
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
        device_->setRestore("");
    }

    // Ctrl-Z: the terminal given back and the clock paused while stopped; then all taken again and
    // repainted, and the music goes on where it was.
    void suspend(bool wholeGroup) {
        if (clock_) clock_->pause();
        const bool wasShowing = showing_, wasRaw = device_->raw();
        kittyWanted_ = kittyPushed_;
        if (wasShowing) leaveShow();
        if (wasRaw) device_->leaveRaw();
        TerminalDevice::stopProgram(wholeGroup);
        TerminalDevice::flags().resumed = false;
        size_ = device_->size();
        if (wasShowing) takeTerminal(false);
        else if (wasRaw) device_->enterRaw();
        if (clock_) clock_->resume();
    }

    void serviceSignals() {
        Terminal::SignalFlags& flags = TerminalDevice::flags();
        if (flags.resized.exchange(false)) {
            size_ = device_->size();
            repaint_ = true;
        }
        if (flags.resumed.exchange(false)) {
            // Continued after a stop we did not make ourselves (SIGSTOP): the shell may have had the
            // terminal meanwhile and set it up its own way.
            if (device_->raw()) device_->enterRaw();
            if (showing_) {
                queue(EnterShow);
                size_ = device_->size();
                repaint_ = true;
            }
        }
        if (flags.suspend.exchange(false)) suspend(false);
        if (ctrlZ_) {
            ctrlZ_ = false;
            suspend(true);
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
                    queue(KittyPush);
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

    // The screen's text as plain lines on the normal screen, from where the last call stopped: rows above
    // the cursor are finished, the cursor's row so far is written without its line end. `final` finishes
    // every row down to the last non-blank one.
    void writePlainText(const TextScreen::ScreenView& screen, bool final) {
        const std::string text = TextScreen::screenText(screen);
        std::vector<std::string_view> lines;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            lines.push_back(std::string_view(text).substr(start, end - start));
            start = end + 1;
        }
        std::string out;
        for (int row = plainRow_; row < int(lines.size()); ++row) {
            std::string_view line = lines[row];
            line.remove_prefix(std::min(line.size(), row == plainRow_ ? plainColumn_ : std::size_t{0}));
            out += Terminal::cp437ToUtf8(line);
            if (!final && row >= screen.cursorRow - 1) {
                plainColumn_ = lines[row].size();
                plainRow_ = row;
                break;
            }
            out += "\r\n";
            plainRow_ = row + 1;
            plainColumn_ = 0;
        }
        if (!out.empty()) device_->writeAll(out, FlushTimeoutMs);
    }

    std::unique_ptr<TerminalDevice> device_;
    TerminalSize original_;
    bool resized_;  // a size request was sent: the original size is asked for again on leaving
    TerminalSize size_;
    std::unique_ptr<Clock> clock_;

    bool showing_ = false;
    bool kittyPushed_ = false;
    bool kittyWanted_ = false;   // pushed before a suspend: push again on taking the terminal back
    bool awaitingReply_ = false; // the probe's DA1 answer has not come yet
    bool keyboardLost_ = false;
    bool shutDown_ = false;
    bool ctrlZ_ = false;         // read as a key: suspend at the top of the wait loop

    Terminal::ScreenPainter painter_;
    TextScreen::ScreenView view_{};
    bool haveView_ = false;
    std::uint64_t paintedGeneration_ = 0;
    bool repaint_ = true;
    std::string pending_;
    std::size_t pendingOffset_ = 0;

    Terminal::KeyDecoder decoder_;
    std::vector<TerminalInput> inputs_;

    int plainRow_ = 0;               // the first row of plain text not yet finished
    std::size_t plainColumn_ = 0;    // how much of it is written
};

}  // namespace

TerminalOpen openTerminalBackend() {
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
    if (!result.fits) result.whyNot = describeMisfit(now, ShowRows);
    const Terminal::ColourMode mode = Terminal::chooseColourMode(Terminal::readColourEnvironment());
    result.backend = std::make_unique<TerminalBackend>(std::move(device), original, resizeAsked, mode);
    return result;
}

}  // namespace Platform
