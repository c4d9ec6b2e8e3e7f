// The terminal display. Implements Display over a TerminalDevice:
//   setRows    takes the terminal (alternate screen, raw mode, hidden cursor, keyboard probe) if it fits
//   show       one non-blocking refresh at a time through the diff painter, each followed by the write
//              queue's question; changes made while one is still being written (or held back by the
//              queue's flow control) are merged into the next
//   waitUntil  polls keys, the wake-up descriptor and pending output; acts on the signals' flags, pausing the
//              clock while the program is stopped
//   giveBack   gives everything back, then leaves the final screen's text on the normal screen, all through
//              the write queue: never cut inside a sequence or character, the restore whole and first
// Until the terminal is taken (the error path of a terminal that is too small or cannot move its cursor), show
// writes the screen's text as plain lines instead, so the message is read before the key it asks for.
#include "platform/terminal/terminal_display.h"

#include <algorithm>
#include <cstdlib>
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
#include "platform/terminal/terminal_time.h"
#include "platform/terminal/terminfo.h"
#include "platform/terminal/write_queue.h"

namespace Platform {

namespace {

using Terminal::describeMisfit;
using Terminal::fits;
using Terminal::sizeRequest;
using Terminal::TerminalDevice;
using Terminal::TerminalInput;
using Terminal::TerminalSize;

constexpr int Columns = Pc::Columns;
constexpr int ShowRows = Pc::MaxRows;
// How long a resize request may take to show in the window size.
constexpr int ResizeWaitMs = 300;
// A pty holds about 18 KB, the write queue's budget at most 14 KB: a farewell this short fits behind the
// restore whatever the terminal has still to read.
constexpr std::size_t ShortFarewellBytes = 2048;
// How long opening waits for the terminal to say what it is.
constexpr int AttributesWaitMs = 300;
// Asks which kind of terminal this is (DA2), then DA1, which every terminal answers, as the sentinel: a
// terminal that does not know DA2 answers DA1 alone. Only CSI queries: GNU screen would pass a DCS query's
// body on to the terminal outside it as text.
constexpr std::string_view AttributesQuery = "\x1b[>c\x1b[c";

using Terminal::nowMs;

// Reads the terminal's replies until `take` says the one awaited has come, for `waitMs` at most; anything else
// that arrives meanwhile (keys typed before the show) is dropped with them. False when it did not come.
bool readReplies(TerminalDevice& device, Terminal::KeyDecoder& decoder, int waitMs,
                 const std::function<bool(const TerminalInput&)>& take) {
    std::vector<TerminalInput> inputs;
    const std::int64_t end = nowMs() + waitMs;
    for (;;) {
        const std::int64_t left = end - nowMs();
        if (left <= 0) return false;
        pollfd in{device.fd(), POLLIN, 0};
        if (poll(&in, 1, int(left)) <= 0) continue;
        std::string bytes;
        if (device.readSome(bytes) < 0) return false;
        decoder.feed(bytes, nowMs(), inputs);
        bool taken = false;
        for (const TerminalInput& input : inputs) taken |= take(input);
        inputs.clear();
        if (taken) return true;
    }
}

class TerminalDisplay final : public Display {
public:
    // `noCursor`: the terminal cannot move its cursor, so it never shows the show (what setRows says then).
    // `answers`: whether the terminal answered the question asked at open (nullopt: none was asked).
    // `misfitAdvice`: what setRows adds for a terminal too small (TerminalSettings).
    TerminalDisplay(std::unique_ptr<TerminalDevice> device, TerminalSize original, bool resized,
                    Terminal::ColourMode mode, std::string noCursor, std::optional<bool> answers,
                    std::function<std::string(int, int)> misfitAdvice = {})
        : device_(std::move(device)),
          original_(original),
          resized_(resized),
          noCursor_(std::move(noCursor)),
          misfitAdvice_(std::move(misfitAdvice)),
          size_(device_->size()),
          painter_(mode),
          output_([this](std::string_view bytes) { return device_->writeSome(bytes); }, nowMs) {
        output_.setAnswers(answers);
        updateRestore();
    }

    ~TerminalDisplay() override {
        if (!givenBack_) restoreTerminal(nowMs() + Terminal::GiveBackWaitMs);
    }

    bool setRows(int rows, std::string& whyNot) override {
        if (showing_) return true;  // once shown, a terminal that shrinks shows what fits
        if (!noCursor_.empty()) {
            whyNot = noCursor_;
            return false;
        }
        size_ = device_->size();
        if (!fits(size_, rows)) {
            whyNot = describeMisfit(size_);
            if (misfitAdvice_)
                if (const std::string advice = misfitAdvice_(size_.columns, size_.rows); !advice.empty())
                    whyNot += "\n" + advice;
            return false;
        }
        takeTerminal(true);
        return true;
    }

    void start(Keyboard& keys, const MusicQueue&) override { keys_ = &keys; }

    void show(const Pc::ScreenSnapshot& screen) override {
        screen_ = &screen;
        changed_ = true;
        if (!showing_) {
            writePlainText(screen, false);
            return;
        }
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
            pollfd fds[2] = {
                {keyboardLost_ ? -1 : device_->fd(), short(POLLIN | (output_.wantsToWrite() ? POLLOUT : 0)), 0},
                {device_->wakeFd(), POLLIN, 0}};
            if (poll(fds, 2, timeoutFor(decoder_.deadline(), output_.deadline())) < 0)
                continue;  // EINTR: a signal; its flag is looked at above
            if (fds[1].revents & POLLIN) device_->clearWake();
            if (fds[0].revents & POLLOUT) flushOutput();
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) readKeys();
            decoder_.expire(nowMs(), inputs_);
            takeInputs();
            output_.expire();
            if (output_.wantsToWrite()) flushOutput();  // an answer may have let more out
        }
        if (rawForWait && device_->raw()) device_->leaveRaw();
        return result;
    }

    bool hasKeyboard() override { return !keyboardLost_; }

    void wake() override { device_->wake(); }

    void giveBack(const Pc::ScreenSnapshot& finalScreen) override {
        if (givenBack_) return;
        givenBack_ = true;
        keys_ = nullptr;
        screen_ = nullptr;  // the machine's, which goes when its program has ended
        // The sequences that give the terminal back go first and whole; the final screen's text, if any, after
        // them. A terminal that has stopped reading still has room for the one (the write queue's budget
        // keeps it) and perhaps not for the other.
        const std::int64_t deadline = nowMs() + Terminal::GiveBackWaitMs;
        const Given given = restoreTerminal(deadline, &finalScreen);
        if (given == Given::All || keyboardLost_) return;
        std::string what = "it may still be in the show's modes (the command reset puts it right)";
        if (given == Given::Unread) what = "it is given back whole once it reads again";
        if (given == Given::Restore) what = "the show's last screen did not reach it";
        Terminal::reportOnStandardError("kebabia: the terminal read nothing for " +
                                        std::to_string(Terminal::GiveBackWaitMs / 1000) + " s; " + what);
    }

private:
    // How long a poll may wait for the earlier of two deadlines (nowMs); -1: for ever.
    static int timeoutFor(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
        if (!a || (b && *b < *a)) a = b;
        return a ? int(std::max<std::int64_t>(0, *a - nowMs())) : -1;
    }

    // Appends to the output and writes what the terminal takes now.
    void queue(std::string_view bytes) {
        writing([&] { return output_.queue(bytes); });
    }

    void flushOutput() {
        writing([&] { return output_.flush(); });
    }

    void queueUrgent(std::string_view bytes) {
        writing([&] { return output_.queueUrgent(bytes); });
    }

    // Writes to the terminal through `write`, then tells the signal handlers what it has. An ending signal
    // that came meanwhile, and may have cut the write short anywhere, is acted on after that: once the
    // sequence or character under way is finished.
    template <class Write>
    void writing(const Write& write) {
        const Terminal::Signals::WritingShow writing;
        if (!write()) keyboardLost_ = true;  // the terminal is gone, and with it the keys
        if (writing.signalled() && !keyboardLost_) {
            output_.finishSequence();
            const std::int64_t end = nowMs() + 200;
            while (output_.pending() && output_.flush() && nowMs() < end) {
                pollfd out{device_->fd(), POLLOUT, 0};
                poll(&out, 1, 10);
            }
        }
        Terminal::Signals::setInUpdate(output_.updateOpen());
    }

    // Writes within `deadline` (nowMs), the one that giving the terminal back has; false if not all went.
    bool writeBy(std::string_view bytes, std::int64_t deadline) {
        return device_->writeAll(bytes, int(std::max<std::int64_t>(0, deadline - nowMs())));
    }

    // Hands all that is queued to the terminal as its budget lets it out, reading the answers meanwhile (and
    // dropping anything else typed), then waits for the answers still due, so that none reaches the shell;
    // all by `deadline` (nowMs). False when not all was handed over, or not all answered, by then.
    bool sendQueued(std::int64_t deadline) {
        for (;;) {
            flushOutput();
            if (keyboardLost_) return false;
            if (!output_.pending() && !output_.awaitingAnswers()) return true;
            const std::int64_t left = deadline - nowMs();
            if (left <= 0) return false;
            // A pty's POLLOUT does not promise room: after one that was wrong, wait a little all the same.
            const bool room = output_.wantsToWrite();
            pollfd out{device_->fd(), short(POLLIN | (room ? POLLOUT : 0)), 0};
            std::optional<std::int64_t> soonest = deadline;
            if (room) soonest = nowMs() + 10;
            const int ready = poll(&out, 1, timeoutFor(soonest, output_.deadline()));
            if (ready > 0 && (out.revents & POLLOUT) && !(out.revents & POLLIN)) usleep(2000);
            if (out.revents & (POLLIN | POLLHUP | POLLERR)) readKeys();
            decoder_.expire(nowMs(), inputs_);
            takeInputs();
            output_.expire();
        }
    }

    void refreshIfDue() {
        if (!showing_ || !screen_ || output_.pending()) return;
        if (!repaint_ && !changed_) return;
        if (repaint_) painter_.invalidate();
        const TerminalSize size = size_.rows == 0 ? TerminalSize{ShowRows, Columns} : size_;
        const Terminal::Placement placement = Terminal::placeScreen(size.rows, size.columns, screen_->rows);
        if (painter_.refresh(*screen_, placement, output_.frame()) > 0) output_.ask();
        changed_ = false;
        repaint_ = false;
        flushOutput();
    }

    void takeTerminal(bool probe) {
        device_->enterRaw();
        output_.setGivingBack(false);
        std::string enter(Terminal::EnterShow);
        if (probe) {
            enter += Terminal::KittyQuery;
        } else if (kittyWanted_) {
            enter += Terminal::KittyPush;
            kittyPushed_ = true;
        }
        queue(enter);
        // The probe's end, the question every terminal answers; and the first measure of the link.
        if (probe) output_.ask();
        flushOutput();
        showing_ = true;
        repaint_ = true;
        updateRestore();
    }

    void updateRestore() {
        Terminal::Signals::setRestore(Terminal::restoreSequence(showing_, kittyPushed_, false, resized_, original_),
                                      Terminal::restoreSequence(showing_, kittyPushed_, true, resized_, original_));
    }

    // Leaving the show: of a refresh under way, only the end of the sequence or character being written
    // still goes out (the rest would be thrown away with the alternate screen), then the sequences that give
    // the terminal back, always last and past the write queue's budget, which keeps room for them.
    void leaveShow() {
        output_.dropAfterSequence();
        output_.setGivingBack(true);
        queueUrgent(Terminal::leaveSequence(kittyPushed_, output_.updateOpenAtEnd()));
        showing_ = false;
        kittyPushed_ = false;
        updateRestore();
    }

    // How much of what gives the terminal back it was handed by the deadline: not even the restore; the
    // restore but not the farewell; all, but it has not answered the questions before them; all, and read.
    enum class Given { Nothing, Restore, Unread, All };

    // Everything back as it was: show left, termios, input flushed, size; then `finalScreen`'s text, if
    // given, on the normal screen. All by `deadline` (nowMs).
    Given restoreTerminal(std::int64_t deadline, const Pc::ScreenSnapshot* finalScreen = nullptr) {
        Given given = Given::All;
        if (showing_) {
            leaveShow();
            if (resized_) queueUrgent(sizeRequest(original_));
            resized_ = false;
            // Still raw: the farewell's line ends are its own, and the answers still due are read, not echoed. A
            // short one goes out at once, behind the restore, in the room the budget keeps.
            if (finalScreen) {
                const std::string farewell = plainText_.next(*finalScreen, true);
                if (farewell.size() <= ShortFarewellBytes) queueUrgent(farewell);
                else queue(farewell);
            }
            finalScreen = nullptr;
            if (!sendQueued(deadline))
                given = output_.urgentPending() ? Given::Nothing : output_.pending() ? Given::Restore : Given::Unread;
            output_.drop();
        }
        if (device_->raw()) device_->leaveRaw();
        if (resized_) {
            if (!writeBy(sizeRequest(original_), deadline)) given = Given::Nothing;
            resized_ = false;
        }
        Terminal::Signals::setRestore("", "");
        if (finalScreen && given == Given::All && !writePlainText(*finalScreen, true, deadline)) given = Given::Restore;
        return given;
    }

    // Ctrl-Z: the terminal given back and the clock paused while stopped; then all taken again and
    // repainted, and the music goes on where it was.
    void suspend(bool wholeGroup, Clock& clock) {
        clock.pause();
        const bool wasShowing = showing_, wasRaw = device_->raw();
        kittyWanted_ = kittyPushed_;
        if (wasShowing) {
            leaveShow();
            sendQueued(nowMs() + Terminal::GiveBackWaitMs);
            output_.drop();
        }
        if (wasRaw) device_->leaveRaw();
        output_.forgetAnswers();  // thrown away with the input, or read by the shell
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
            output_.forgetAnswers();  // the shell may have read them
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
            case TerminalInput::Kind::DeviceAttributes: output_.answered(); break;
            case TerminalInput::Kind::SecondaryAttributes: break;  // asked for at open only
            case TerminalInput::Kind::Key:
                // Raw mode turns Ctrl-Z into a byte; it still suspends, as it would in any program.
                if (input.key == "\x1a") ctrlZ_ = true;
                else if (keys_) keys_->keyDown(input.key);
                break;
            }
        }
        inputs_.clear();
    }

    bool writePlainText(const Pc::ScreenSnapshot& screen, bool final,
                        std::int64_t deadline = nowMs() + Terminal::GiveBackWaitMs) {
        const std::string out = plainText_.next(screen, final);
        return out.empty() || writeBy(out, deadline);
    }

    std::unique_ptr<TerminalDevice> device_;
    TerminalSize original_;
    bool resized_;                // a size request was sent: the original size is asked for again on leaving
    const std::string noCursor_;  // why the show cannot be drawn here at all; empty when it can
    const std::function<std::string(int, int)> misfitAdvice_;
    TerminalSize size_;

    bool showing_ = false;
    bool kittyPushed_ = false;
    bool kittyWanted_ = false;  // pushed before a suspend: push again on taking the terminal back
    bool keyboardLost_ = false;
    bool givenBack_ = false;
    bool ctrlZ_ = false;  // read as a key: suspend at the top of the wait loop

    Terminal::ScreenPainter painter_;
    Keyboard* keys_ = nullptr;                    // the machine's, from start to giveBack
    const Pc::ScreenSnapshot* screen_ = nullptr;  // the live screen, once the machine has handed it over
    bool changed_ = false;                        // handed over again since the last refresh
    bool repaint_ = true;
    Terminal::WriteQueue output_;

    Terminal::KeyDecoder decoder_;
    std::vector<TerminalInput> inputs_;

    Terminal::PlainTextWriter plainText_;
};

// Asks the terminal which kind it is, in raw mode so that the answer is not echoed; what it answers names the
// innermost multiplexer, if it is one. The terminal stays raw: the show takes it next, and an answer that
// comes late is then read and dropped as a reply instead of being echoed onto the screen.
Terminal::Multiplexer askWhichMultiplexer(TerminalDevice& device) {
    Terminal::Multiplexer answer = Terminal::Multiplexer::Unknown;
    if (!device.enterRaw() || !device.writeAll(AttributesQuery, AttributesWaitMs)) return answer;
    Terminal::KeyDecoder decoder;
    readReplies(device, decoder, AttributesWaitMs, [&answer](const TerminalInput& input) {
        if (input.kind == TerminalInput::Kind::SecondaryAttributes) answer = Terminal::multiplexerNamed(input.value);
        if (input.kind != TerminalInput::Kind::DeviceAttributes) return false;
        if (answer == Terminal::Multiplexer::Unknown) answer = Terminal::Multiplexer::None;
        return true;  // DA1 comes last, from every terminal
    });
    return answer;
}

}  // namespace

TerminalOpen openTerminalDisplay(const TerminalSettings& settings) {
    TerminalOpen result;
    if (!isatty(STDOUT_FILENO)) {
        result.whyNot = "standard output is not a terminal";
        return result;
    }
    auto device = std::make_unique<TerminalDevice>();
    if (!device->open(result.whyNot)) return result;

    // A terminal that cannot move its cursor (an editor's shell buffer, a log), or not as the show does (a
    // VT52), gets no sequence at all.
    const char* termVariable = std::getenv("TERM");
    const std::string term = termVariable ? termVariable : "";
    if (!Terminal::terminalMovesCursor(term)) {
        const std::string noCursor = Terminal::describeNoCursor(term, Terminal::readTerminfo(term).movesCursor);
        result.whyNot = noCursor;
        const TerminalSize size = device->size();
        result.display = std::make_unique<TerminalDisplay>(std::move(device), size, false, Terminal::ColourMode::Ansi16,
                                                           noCursor, false);
        return result;
    }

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
    Terminal::ColourMode mode = Terminal::ColourMode::TrueColour;
    std::optional<bool> answers;  // to DA1: the write queue's flow control counts on it
    if (settings.colours) {
        mode = *settings.colours;
    } else {
        Terminal::ColourEnvironment environment = Terminal::readColourEnvironment();
        // The colours matter only for a show here; then the terminal is asked what it is.
        if (result.fits) {
            environment.innermost = askWhichMultiplexer(*device);
            answers = environment.innermost != Terminal::Multiplexer::Unknown;
        }
        mode = Terminal::chooseColourMode(environment);
    }
    result.display = std::make_unique<TerminalDisplay>(std::move(device), original, resizeAsked, mode, "", answers,
                                                       settings.misfitAdvice);
    return result;
}

}  // namespace Platform
