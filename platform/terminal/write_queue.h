// Output to a terminal that takes it a little at a time: what is not written yet stays queued in order, and a
// new frame is painted only once the last one has gone out whole.
//
// Flow control. Between the program and the terminal lie buffers the program cannot see into (a pty holds
// about 18 KB, and TIOCOUTQ reads 0 on one), so a terminal that reads slowly still has all that to get through
// after the key that ends the show, and one that stops reading is left with whatever the buffer ends in.
// The queue therefore asks the terminal a question it answers in order (DA1) after each frame, and hands
// it no more than a budget of bytes beyond the last answer: everything before an answer has been read, so
// at most the budget is in flight. The budget follows the link: it grows to MaxBudget while answers come
// back at once, and shrinks until what is in flight takes the terminal about TargetDelayMs to read. What
// the budget holds back is handed over later, always up to the end of a sequence or character, so what the
// terminal has been given never ends inside one and there is always room left for the bytes that give it
// back. A frame larger than the budget is handed over in parts, each its own synchronized update followed by
// a question. A terminal that does not answer the first question within NoAnswerMs gets everything it takes,
// as it did before there was flow control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Terminal {

// Where the escape sequence or UTF-8 character under way at `offset` ends: the first place at or after it
// that lies between two of them, reading `bytes` from its start, which is such a place. `offset` itself
// when it is one; bytes.size() when the sequence runs to the end.
std::size_t sequenceEnd(std::string_view bytes, std::size_t offset);

// Where a byte stream stands between two bytes, as a terminal reads it: inside which kind of sequence, if
// any, and whether a synchronized update (mode 2026) has begun and not ended.
struct StreamState {
    enum class In : unsigned char {
        Ground,              // between characters and sequences
        Escape,              // after ESC
        EscapeIntermediate,  // ESC and intermediates (ESC ( B): until a final byte
        ControlSequence,     // CSI: parameters and intermediates until a final byte
        String,              // OSC, DCS, APC, PM, SOS: until BEL (OSC) or ST
        StringEscape,        // ESC inside a string: ST if '\' follows
        Utf8,                // inside a multi-byte character
    };
    In in = In::Ground;
    bool update = false;           // CSI ? 2026 h taken, and its CSI ? 2026 l not yet
    unsigned char pending = 0;     // UTF-8 continuation bytes still to come
    unsigned char parameters = 0;  // of the control sequence under way: how many, up to 6
    char parameter[6] = {};

    bool between() const { return in == In::Ground; }
    void take(unsigned char b);
    void take(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            if (in == In::Ground) i = plainEnd(bytes, i);
            if (i < bytes.size()) take(static_cast<unsigned char>(bytes[i++]));
        }
    }
    // Where the run of plain text from `at` ends, in a stream between characters there: bytes but ESC and
    // whole UTF-8 characters, after each of which it is between characters again (most of a frame: the glyphs
    // and the moves between its colours).
    static std::size_t plainEnd(std::string_view bytes, std::size_t at);
};

class WriteQueue {
public:
    // Writes a prefix of `bytes` without waiting; returns how many (0 when the terminal takes nothing now), or
    // -1 when the terminal is gone.
    using Writer = std::function<long(std::string_view)>;
    // Milliseconds of a monotonic clock.
    using Clock = std::function<std::int64_t()>;

    // The question asked after each frame, and what ends and begins a synchronized update.
    static constexpr std::string_view Question = "\x1b[c";
    static constexpr std::string_view UpdateBegin = "\x1b[?2026h";
    static constexpr std::string_view UpdateEnd = "\x1b[?2026l";

    static constexpr std::size_t StartBudget = 2048;
    static constexpr std::size_t MinBudget = 256;
    // Well below what a pty holds, so that the bytes that give the terminal back always fit behind it.
    static constexpr std::size_t MaxBudget = 14 * 1024;
    static constexpr std::int64_t TargetDelayMs = 500;
    static constexpr std::int64_t NoAnswerMs = 300;
    // An answer that has not come for this long while bytes wait is asked for once more (one in flight at
    // most): were one ever lost, the show would otherwise wait for it for ever.
    static constexpr std::int64_t AskAgainMs = 2000;

    WriteQueue(Writer writer, Clock clock);

    bool pending() const { return offset_ < bytes_.size(); }
    // Bytes queued with queueUrgent not handed over yet.
    bool urgentPending() const { return urgentEnd_ > given_; }
    std::string_view unwritten() const { return std::string_view(bytes_).substr(offset_); }

    // Appends `bytes` behind what is pending and writes what the terminal takes now; false as flush().
    bool queue(std::string_view bytes);
    // The same for bytes that go out whatever the budget says (giving the terminal back).
    bool queueUrgent(std::string_view bytes);
    // Writes what the terminal takes now and the budget allows. False when the terminal is gone; what was
    // pending is dropped.
    bool flush();
    // Nothing pending: an empty buffer to paint the next frame into, then ask() and flush().
    std::string& frame();
    // What is queued ends between two sequences or characters, with a synchronized update open or not, as
    // whoever queued it knows (a painter that ends each frame so): it need not be read through to know where
    // the stream stands at its end. A write cut short reads only the bytes it handed over.
    void endsBetween(bool updateOpen);
    // Gives up what is pending but the end of the sequence or character that the terminal has begun to
    // take, so that what it has seen ends cleanly and what comes next is read as meant.
    void dropAfterSequence();
    // Forgets what is pending.
    void drop();
    // Keeps of what is pending only the end of the sequence or character under way, and lets that out
    // whatever the budget says: the program is about to end (a signal cut the last write short).
    void finishSequence();

    // Appends the question behind what is queued (nothing for a terminal that does not answer, or while
    // giving it back).
    void ask();
    // Giving the terminal back (from the last queueUrgent on) or taking it again. While it is given back no
    // question is asked (an answer that came after the program had ended would reach the shell as typed
    // text): what the budget holds back waits for the answers already due, then goes out whole.
    void setGivingBack(bool givingBack) { givingBack_ = givingBack; }
    // The terminal has answered a question (a DA1 reply came).
    void answered();
    // The terminal's input was thrown away (or someone else read it): no answer still due will come.
    void forgetAnswers();
    // Whether the terminal answers: told by whoever asked it before (nullopt: not known, find out).
    void setAnswers(std::optional<bool> answers);
    std::optional<bool> answers() const { return answers_; }
    bool awaitingAnswers() const;

    // Pending bytes the budget lets out now: worth waiting for the terminal to take them.
    bool wantsToWrite() const;
    // When the queue has something to do without the terminal saying anything (give up on answers, ask
    // again), if ever; expire() does it.
    std::optional<std::int64_t> deadline() const;
    void expire();

    // A synchronized update begun in what the terminal has been given and not ended there.
    bool updateOpen() const { return written_.update; }
    // The same once all that is queued is written.
    bool updateOpenAtEnd() const;
    std::size_t budget() const { return budget_; }

private:
    struct Asked {
        std::uint64_t end;         // where the question ends, counted in all bytes ever handed over
        std::int64_t sentAt = -1;  // when the terminal was given it
        bool again = false;        // asked again for an answer that is late
        // The update's begin that the queue put right behind the question, taken as read with it: else it
        // alone would stay in flight, and a sequence larger than the budget behind it (a sixel picture)
        // would never go out.
        std::uint32_t behind = 0;
    };

    // What may go out now: `bytes` of the unwritten ones, or, with `question`, the first `questionAt` of them
    // with a question behind them (inside a synchronized update when `update`).
    struct Plan {
        std::size_t bytes = 0;
        bool question = false;
        std::size_t questionAt = 0;
        bool update = false;
    };
    Plan plan() const;

    // Stream position of bytes_[i].
    std::uint64_t at(std::size_t i) const { return given_ + (i - offset_); }
    // Puts a question at bytes_[i], ending the synchronized update around it and beginning it again when
    // `update`; returns how many bytes that took.
    std::size_t insertQuestion(std::size_t i, bool update, bool again);
    void forgetQueuedAfter(std::uint64_t end);
    bool questionWithin(std::uint64_t from, std::uint64_t to) const;
    bool questionInFlight() const;
    const Asked* oldestInFlight() const;
    bool askedAgain() const;

    // The stream's state once all that is queued is written. Each byte is read through once, if at all:
    // asking after a frame needs the state at its end (read through, or told by endsBetween), and the write
    // that hands the frame over then takes it from there.
    const StreamState& stateAtEnd() const;
    // What is queued from stream position `end` on changes, or goes, otherwise than by bytes added at the end.
    void forgetScanAfter(std::uint64_t end) {
        if (scannedUpTo_ != NotScanned && scannedUpTo_ > end) scannedUpTo_ = NotScanned;
    }

    Writer writer_;
    Clock clock_;
    std::string bytes_;
    std::size_t offset_ = 0;
    StreamState written_;      // the stream as far as the terminal has been given it
    // The stream's state at stream position scannedUpTo_ (counted as given_ is), when that is at or past what
    // the terminal has been given and within what is queued.
    static constexpr std::uint64_t NotScanned = ~std::uint64_t{0};
    mutable StreamState scanned_;
    mutable std::uint64_t scannedUpTo_ = NotScanned;
    std::uint64_t given_ = 0;  // bytes handed over in all
    std::uint64_t urgentEnd_ = 0;

    bool givingBack_ = false;
    std::optional<bool> answers_;
    std::deque<Asked> asked_;
    std::uint64_t answeredUpTo_ = 0;
    std::int64_t lastAnswerAt_ = -1;
    std::int64_t quickest_ = -1;  // the shortest time an answer took: the link's own delay
    std::size_t budget_ = StartBudget;
};

}  // namespace Terminal
