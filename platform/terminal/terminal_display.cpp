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
// A display opened for pictures paints through the picture painter instead of the text painter, into any
// size of terminal; all else (taking and giving back, keys, signals, stalls, the write queue) is the same.
#include "platform/terminal/terminal_display.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/pc/code_page_font.h"
#include "platform/terminal/colour_mode.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/picture_painter.h"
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
// The questions asked at open, each answered in its turn; DA1, which every terminal answers, comes last as the
// sentinel: a terminal that knows none of the others answers DA1 alone.
constexpr std::string_view SecondaryAttributesQuery = "\x1b[>c";
constexpr std::string_view PrimaryAttributesQuery = "\x1b[c";
// XTGETTCAP for the direct-colour flags, one name a question (an unknown name ends a list), and the colour
// query: a terminal that answers for colour 255 has at least 256.
constexpr std::string_view ColourQueries = "\x1bP+q524742\x1b\\\x1bP+q5463\x1b\\\x1b]4;255;?\x1b\\";
// Kitty's graphics query (a 1 x 1 picture, not kept); XTSMGRAPHICS's largest sixel picture.
constexpr std::string_view KittyGraphicsQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr std::string_view SixelLimitQuery = "\x1b[?2;4;0S";
// The cell size in pixels, for a terminal that does not say it through TIOCGWINSZ.
constexpr std::string_view CellSizeQuery = "\x1b[16t";
// The PC colour whose answer tells that the terminal took the PC's palette: brown, which no theme has as it.
constexpr int CheckedColour = 6;
constexpr std::uint32_t CheckedRgb = 0xAA5500;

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
    // `pictures`: paint the PC's dots through it instead of text, into cells of `cell` pixels.
    // `paletteBack`: the bytes that give the terminal's own colours back once the PC's are set in their place,
    // as the show is taken (empty: they are never set).
    TerminalDisplay(std::unique_ptr<TerminalDevice> device, TerminalSize original, bool resized,
                    const Terminal::TerminalAbilities& abilities, std::string noCursor, std::optional<bool> answers,
                    std::function<std::string(int, int)> misfitAdvice = {},
                    std::unique_ptr<Terminal::PicturePainter> pictures = nullptr, Terminal::CellPixels cell = {},
                    std::string paletteBack = {})
        : device_(std::move(device)),
          original_(original),
          resized_(resized),
          noCursor_(std::move(noCursor)),
          misfitAdvice_(std::move(misfitAdvice)),
          paletteBack_(std::move(paletteBack)),
          size_(device_->size()),
          cell_(cell),
          painter_(abilities),
          pictures_(std::move(pictures)),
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
        readSize();
        const bool room = pictures_ ? !pictures_->areaFor(size_, cell_).empty() : fits(size_, rows);
        if (!room) {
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
        decoder_.expire(nowMs(), inputs_);
        takeInputs();
        bool result = true;
        for (bool polled = false;; polled = true) {
            serviceSignals(clock);
            clock.tell();
            painter_.hurry(clock.behind());
            if (done()) {
                // What has come already is taken in before a wait that never polled ends: a machine too slow
                // for the music starts every wait with the event pending, and would otherwise never see a key.
                // A wait that polls reads it there (one read a frame fewer).
                if (!polled && !keyboardLost_) {
                    readKeys();
                    decoder_.expire(nowMs(), inputs_);
                    takeInputs();
                }
                break;
            }
            refreshIfDue();
            // Without keys, only the show's clock can still end a wait; the error path has none running.
            if (keyboardLost_ && !showing_) {
                result = false;
                break;
            }
            pollfd fds[2] = {
                {keyboardLost_ ? -1 : device_->fd(), short(POLLIN | (output_.wantsToWrite() ? POLLOUT : 0)), 0},
                {device_->wakeFd(), POLLIN, 0}};
            // Until a key's sequence is overdue, the write queue's next deadline, or the clock's next change
            // that the main thread must see (to the nanosecond: a frame's start), whichever comes first.
            std::optional<std::chrono::steady_clock::time_point> until = clock.wakeBy();
            for (const std::optional<std::int64_t> deadline : {decoder_.deadline(), output_.deadline()}) {
                if (!deadline) continue;
                const auto at = std::chrono::steady_clock::now() +
                                std::chrono::milliseconds(std::max<std::int64_t>(0, *deadline - nowMs()));
                until = until ? std::min(*until, at) : at;
            }
            timespec timeout{};
            if (until) {
                const auto left = std::max(*until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{});
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                timeout = {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
            }
            if (ppoll(fds, 2, until ? &timeout : nullptr, nullptr) < 0)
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
        const TerminalSize size = size_.rows == 0 ? TerminalSize{ShowRows, Columns} : size_;
        std::size_t painted = 0;
        if (pictures_) {
            if (repaint_) pictures_->invalidate();
            painted = pictures_->refresh(*screen_, size, cell_, output_.frame());
        } else {
            if (repaint_) painter_.invalidate();
            const Terminal::Placement placement = Terminal::placeScreen(size.rows, size.columns, screen_->rows);
            painted = painter_.refresh(*screen_, placement, output_.frame());
        }
        // Each refresh is one synchronized update, ended: the queue need not read the frame to know.
        if (painted > 0) {
            output_.endsBetween(false);
            output_.ask();
        }
        changed_ = false;
        repaint_ = false;
        flushOutput();
    }

    void takeTerminal(bool probe) {
        device_->enterRaw();
        output_.setGivingBack(false);
        std::string enter(Terminal::EnterShow);
        if (!paletteBack_.empty() && !paletteSet_) {
            // One colour asked again at first: the terminal that answers with the PC's took them all.
            enter += Terminal::pcPaletteSequence();
            if (probe) enter += "\x1b]4;" + std::to_string(Terminal::ansiColour(CheckedColour)) + ";?\x1b\\";
            paletteSet_ = true;
        }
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
        const std::string gone = pictureGone();
        const std::string_view palette = paletteSet_ ? std::string_view(paletteBack_) : std::string_view();
        Terminal::Signals::setRestore(
            Terminal::restoreSequence(showing_, kittyPushed_, false, resized_, original_, gone, tabStopColumns(), palette),
            Terminal::restoreSequence(showing_, kittyPushed_, true, resized_, original_, gone, tabStopColumns(), palette));
    }

    // Across how many columns the painter may have set tab stops: the terminal's width while the show is on.
    int tabStopColumns() const {
        if (!showing_ || pictures_ || !painter_.abilities().tabStops) return 0;
        return size_.columns > 0 ? size_.columns : Columns;
    }

    // What takes the picture away before the show is left; empty for text.
    std::string pictureGone() const { return pictures_ ? pictures_->leaveSequence() : ""; }

    // The terminal's size and, with pictures, its cells' (a terminal that stops saying keeps what it said).
    void readSize() {
        size_ = device_->size();
        if (const Terminal::CellPixels cell = device_->cellPixels(); cell.known()) cell_ = cell;
    }

    // Leaving the show: of a refresh under way, only the end of the sequence or character being written
    // still goes out (the rest would be thrown away with the alternate screen), then the sequences that give
    // the terminal back, always last and past the write queue's budget, which keeps room for them.
    void leaveShow() {
        output_.dropAfterSequence();
        output_.setGivingBack(true);
        queueUrgent(Terminal::leaveSequence(kittyPushed_, output_.updateOpenAtEnd(), pictureGone(), tabStopColumns(),
                                            paletteSet_ ? paletteBack_ : ""));
        paletteSet_ = false;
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
        readSize();
        if (wasShowing) takeTerminal(false);
        else if (wasRaw) device_->enterRaw();
        clock.resume();
    }

    void serviceSignals(Clock& clock) {
        Terminal::Signals::Flags& flags = Terminal::Signals::flags();
        if (flags.resized.exchange(false)) {
            readSize();
            repaint_ = true;
            updateRestore();  // the tab stops to give back go across the new width
        }
        if (flags.resumed.exchange(false)) {
            // Continued after a stop we did not make ourselves (SIGSTOP): the shell may have had the
            // terminal meanwhile and set it up its own way.
            if (device_->raw()) device_->enterRaw();
            output_.forgetAnswers();  // the shell may have read them
            if (showing_) {
                queue(Terminal::EnterShow);
                if (paletteSet_) queue(Terminal::pcPaletteSequence());
                readSize();
                repaint_ = true;
                updateRestore();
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
            case TerminalInput::Kind::SecondaryAttributes:  // asked for at open only: late answers
            case TerminalInput::Kind::GraphicsReply:
            case TerminalInput::Kind::Capability:
            case TerminalInput::Kind::GraphicsGeometry:
            case TerminalInput::Kind::CellSize: break;
            case TerminalInput::Kind::ColourReply:
                // The colour asked again after the PC's were set (tmux 3.3 gives no number): they are the
                // terminal's now, and the show is painted with them from the next refresh on.
                if ((input.value == Terminal::ansiColour(CheckedColour) || input.value < 0) && paletteSet_ &&
                    !painter_.abilities().pcPalette && Terminal::rgbOfColourSpec(input.text) == CheckedRgb) {
                    Terminal::TerminalAbilities abilities = painter_.abilities();
                    abilities.pcPalette = true;
                    painter_ = Terminal::ScreenPainter(abilities);
                    repaint_ = true;
                }
                break;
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
    const std::string paletteBack_;  // gives the terminal's colours back; empty when the PC's are never set
    bool paletteSet_ = false;        // the PC's colours are the terminal's now
    TerminalSize size_;
    Terminal::CellPixels cell_;  // for pictures

    bool showing_ = false;
    bool kittyPushed_ = false;
    bool kittyWanted_ = false;  // pushed before a suspend: push again on taking the terminal back
    bool keyboardLost_ = false;
    bool givenBack_ = false;
    bool ctrlZ_ = false;  // read as a key: suspend at the top of the wait loop

    Terminal::ScreenPainter painter_;
    std::unique_ptr<Terminal::PicturePainter> pictures_;  // set: the show is pictures, not text
    Keyboard* keys_ = nullptr;                            // the machine's, from start to giveBack
    const Pc::ScreenSnapshot* screen_ = nullptr;          // the live screen, once the machine has handed it over
    bool changed_ = false;                                // handed over again since the last refresh
    bool repaint_ = true;
    Terminal::WriteQueue output_;

    Terminal::KeyDecoder decoder_;
    std::vector<TerminalInput> inputs_;

    Terminal::PlainTextWriter plainText_;
};

// What to ask the terminal at open.
struct Questions {
    bool multiplexer = false;  // DA2: which multiplexer is innermost
    bool colours = false;      // XTGETTCAP RGB and Tc, the colour query
    bool palette = false;      // the terminal's 16 colours, then the PC's set in their place and one asked again
    bool pictures = false;     // kitty's query, sixel's largest picture, the cell size (DA1 says sixel)
    bool cellSize = false;     // CSI 16 t
    bool outside = false;      // inside tmux: the picture questions once more, through its passthrough
    bool strings = true;       // DCS, OSC and APC questions may be sent (not to GNU screen, not to a console)
};

struct Answers {
    Terminal::Multiplexer innermost = Terminal::Multiplexer::Unknown;
    bool directColour = false, colours256 = false;
    bool kitty = false, sixel = false;  // the protocols the terminal (the outer one, through tmux) answered
    int attributes = 0;                 // DA1 replies come: two inside tmux when the outer terminal answered
    Terminal::CellPixels cell;          // from CSI 16 t
    int maxWidth = 0, maxHeight = 0;    // XTSMGRAPHICS
    int secondaryKind = -1;                // DA2's first parameter
    bool paletteAsked = false;             // the terminal's 16 colours were asked for
    std::array<std::string, 16> colours;  // the ones it said it has
};

// The palette's question: the terminal's 16, to give back once the PC's have been set in their place (as the
// show is taken: a slow link takes a while over them, which the answers at open must not wait for). A
// terminal that answers for colours set only, as tmux 3.3 does, answers none of them.
std::string paletteQuestion() {
    std::string q = "\x1b]4";
    for (int n = 0; n < 16; ++n) q += ";" + std::to_string(n) + ";?";
    return q + "\x1b\\";
}

// Asks the terminal, in raw mode so that the answers are not echoed. The terminal stays raw: the show takes
// it next, and an answer that comes late is then read and dropped as a reply instead of being echoed onto the
// screen. Through tmux the outer terminal's answers come after tmux's own DA1, so that DA1 is not the end.
Answers askTerminal(TerminalDevice& device, const Questions& questions) {
    Answers answers;
    std::string asked;
    if (questions.multiplexer) asked += SecondaryAttributesQuery;
    if (questions.strings && questions.colours) asked += ColourQueries;
    const bool palette = questions.strings && questions.palette;
    if (palette) asked += paletteQuestion();
    if (questions.pictures) {
        if (questions.strings) asked += KittyGraphicsQuery;
        asked += SixelLimitQuery;
        if (questions.cellSize) asked += CellSizeQuery;
    }
    const bool outside = questions.pictures && questions.strings && questions.outside;
    if (outside) {
        for (std::string_view query : {KittyGraphicsQuery, SixelLimitQuery, PrimaryAttributesQuery})
            asked += Terminal::wrapForTmux(query);
    }
    asked += PrimaryAttributesQuery;
    if (!device.enterRaw()) return answers;
    answers.paletteAsked = palette;
    if (!device.writeAll(asked, AttributesWaitMs)) return answers;
    Terminal::KeyDecoder decoder;
    const int expected = outside ? 2 : 1;
    readReplies(device, decoder, AttributesWaitMs, [&](const TerminalInput& input) {
        using Kind = TerminalInput::Kind;
        switch (input.kind) {
        case Kind::SecondaryAttributes:
            answers.secondaryKind = input.value;
            answers.innermost = Terminal::multiplexerNamed(input.value);
            break;
        case Kind::Capability:
            if (input.value && (input.text == "RGB" || input.text == "Tc")) answers.directColour = true;
            break;
        case Kind::ColourReply:
            answers.colours256 |= input.value == 255;
            // The first answer for each of the 16 (a colour answered twice is not the terminal's own twice).
            if (input.value >= 0 && input.value < 16 && answers.colours[std::size_t(input.value)].empty())
                answers.colours[std::size_t(input.value)] = input.text;
            break;
        case Kind::GraphicsReply: answers.kitty |= input.value == 1; break;
        case Kind::GraphicsGeometry:
            answers.maxWidth = input.value;
            answers.maxHeight = input.second;
            break;
        case Kind::CellSize: answers.cell = {input.second, input.value}; break;
        case Kind::DeviceAttributes:
            answers.sixel |= input.value == 1;
            ++answers.attributes;
            break;
        default: break;
        }
        return answers.attributes >= expected;
    });
    if (questions.multiplexer && answers.attributes > 0 && answers.innermost == Terminal::Multiplexer::Unknown)
        answers.innermost = Terminal::Multiplexer::None;  // DA1 without DA2 before it
    return answers;
}

// Whether string questions can go to the terminal: GNU screen (STY; or its type, outside tmux) passes a DCS
// or APC question's body on to the terminal outside it as text, and so would the console, which knows no such
// strings.
bool takesStringQuestions(std::string_view type) {
    if (std::getenv("STY")) return false;
    if (type.substr(0, 5) == "linux") return false;
    return type.substr(0, 6) != "screen" || std::getenv("TMUX");  // tmux's own types are often screen's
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
        result.display = std::make_unique<TerminalDisplay>(
            std::move(device), size, false, Terminal::TerminalAbilities{Terminal::ColourMode::Ansi16}, noCursor, false);
        return result;
    }

    const TerminalSize original = device->size();
    TerminalSize now = original;
    // Once asked, the size is set back on leaving, whatever came of it: a terminal may follow the request
    // after we stopped waiting, and setting back one that ignored it changes nothing.
    // Pictures asked for by name fit any size: no request then.
    const bool resizeAsked = !fits(now, ShowRows) && (settings.pictures == TerminalPictures::Chosen ||
                                                      settings.pictures == TerminalPictures::Off);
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

    using Pictures = TerminalPictures;
    const Pictures pictures = settings.pictures;
    const bool wantPictures = pictures != Pictures::Off && (pictures != Pictures::Chosen || !result.fits);
    Terminal::ColourEnvironment environment = Terminal::readColourEnvironment();
    Questions questions;
    // The colours matter only for a text show here; the PC's palette is set for it whatever colours it uses (the
    // short SGR show it exactly in each), and what the terminal is tells where it repeats a glyph.
    const bool textShow = result.fits && !(wantPictures && pictures != Pictures::Any);
    questions.colours = !settings.colours && textShow;
    questions.palette = textShow;
    questions.pictures = wantPictures;
    questions.multiplexer = textShow || (wantPictures && environment.inTmux);
    questions.cellSize = !device->cellPixels().known();
    questions.outside = environment.inTmux;
    questions.strings = takesStringQuestions(term);
    Answers answers;
    const bool asked = textShow || questions.pictures;
    if (asked) answers = askTerminal(*device, questions);

    Terminal::TerminalAbilities abilities;
    // To DA1: the write queue's flow control counts on it (nullopt: not asked, found out in the show).
    std::optional<bool> answered;
    if (asked) answered = answers.attributes > 0;
    if (settings.colours) {
        abilities.mode = *settings.colours;
    } else {
        environment.innermost = answers.innermost;
        environment.answeredDirectColour = answers.directColour;
        environment.answered256 = answers.colours256;
        abilities.mode = Terminal::chooseColourMode(environment);
    }
    abilities.repeats = Terminal::repeatsOf(answers.innermost, answers.secondaryKind);
    abilities.tabStops = true;

    std::unique_ptr<Terminal::PicturePainter> painter;
    Terminal::CellPixels cell = device->cellPixels();
    if (wantPictures) {
        // Through tmux: only when the terminal outside answered through its passthrough (its DA1 came).
        const bool throughTmux = environment.inTmux && answers.innermost != Terminal::Multiplexer::None &&
                                 answers.innermost != Terminal::Multiplexer::Screen;
        const bool passedOn = !throughTmux || answers.attributes >= 2;
        std::optional<Terminal::PictureProtocol> protocol;
        if (pictures == Pictures::Kitty) protocol = Terminal::PictureProtocol::Kitty;
        else if (pictures == Pictures::Sixel) protocol = Terminal::PictureProtocol::Sixel;
        else if (passedOn && answers.kitty) protocol = Terminal::PictureProtocol::Kitty;
        else if (passedOn && answers.sixel) protocol = Terminal::PictureProtocol::Sixel;
        if (!cell.known()) cell = answers.cell;
        if (std::getenv("STY") && !protocol) {
            result.whyNoPictures = "no picture in the terminal: GNU screen passes none on";
        } else if (!passedOn && !protocol) {
            result.whyNoPictures =
                "no picture in the terminal: tmux passes none on unless asked to (tmux set -g allow-passthrough on)";
        } else if (!protocol) {
            result.whyNoPictures = std::string("no picture in the terminal: ") +
                                   (throughTmux ? "the terminal outside tmux" : "it") +
                                   " answered neither the kitty graphics question nor lists sixel";
        } else if (!cell.known()) {
            result.whyNoPictures = "no picture in the terminal: it does not say the size of its cells in pixels";
        } else {
            try {
                painter = std::make_unique<Terminal::PicturePainter>(*protocol, TextPixels::codePageFont(), throughTmux,
                                                                     answers.maxWidth, answers.maxHeight);
                result.pictures = protocol;
            } catch (const TextPixels::FontError& e) {
                result.whyNoPictures = std::string("no picture in the terminal: ") + e.what();
            }
        }
    }
    result.display = std::make_unique<TerminalDisplay>(
        std::move(device), original, resizeAsked, abilities, "", answered, settings.misfitAdvice, std::move(painter), cell,
        answers.paletteAsked ? Terminal::paletteRestoreSequence(answers.colours) : std::string());
    return result;
}

}  // namespace Platform
