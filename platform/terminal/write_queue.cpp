// The terminal's write queue and its flow control.
#include "platform/terminal/write_queue.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/utf8.h"

namespace Terminal {

// Reads one byte of the output and keeps in `in` what the next byte would belong to, so a stream
// can be handed over in pieces cut anywhere. `update` changes only at the final byte of a control
// sequence.
void StreamState::take(unsigned char b) {
    // Shared by Ground and by a broken UTF-8 character. `in` goes to Ground first, so a byte that
    // starts nothing leaves the state between two characters.
    const auto ground = [this](unsigned char c) {
        in = In::Ground;
        if (c == 0x1B) {
            in = In::Escape;
        } else if (const int length = Utf8::sequenceLength(c); length > 1) {
            // The bytes still to come: a three-byte character sets 2, and the two continuation
            // bytes count it down to Ground.
            pending = static_cast<unsigned char>(length - 1);
            in = In::Utf8;
        }
    };
    switch (in) {
    case In::Ground: ground(b); return;
    case In::Escape:
        if (b == '[') {
            in = In::ControlSequence;
            parameters = 0;
        } else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
            in = In::String;
        } else if (b >= 0x20 && b <= 0x2F) {
            in = In::EscapeIntermediate;
        } else {
            in = b == 0x1B ? In::Escape : In::Ground;
        }
        return;
    case In::EscapeIntermediate:
        if (b < 0x20 || b > 0x2F) in = b == 0x1B ? In::Escape : In::Ground;
        return;
    case In::ControlSequence:
        if (b >= 0x40 && b <= 0x7E) {
            in = In::Ground;
            // ESC [ ? 2 0 2 6 h leaves exactly five bytes in `parameter`, so `h` opens the update
            // and `l` closes it. The length is compared first because bytes of an earlier sequence
            // may still lie in the array.
            if ((b == 'h' || b == 'l') && parameters == 5 && std::memcmp(parameter, "?2026", 5) == 0) update = b == 'h';
        } else if (b == 0x1B) {
            in = In::Escape;
        } else if (b == 0x18 || b == 0x1A) {
            in = In::Ground;  // CAN, SUB: cancelled
        } else if (parameters < sizeof parameter) {
            parameter[parameters++] = char(b);
        } else {
            // The count stays past the array until the next ESC [ sets it to 0, so no later byte
            // is stored.
            parameters = sizeof parameter + 1;  // too long to be one we look for
        }
        return;
    case In::String:
        if (b == 0x07) in = In::Ground;
        else if (b == 0x1B) in = In::StringEscape;
        return;
    case In::StringEscape: in = b == '\\' ? In::Ground : In::String; return;
    case In::Utf8:
        if ((b & 0xC0) == 0x80) {
            if (--pending == 0) in = In::Ground;
        } else {
            ground(b);  // a broken character ends where the next one starts
        }
        return;
    }
}

// A shortcut past text that cannot change the state, valid only from a place between two
// sequences. It stops before an ESC, a character cut off by the end of `bytes` or a broken one,
// and leaves those to take().
std::size_t StreamState::plainEnd(std::string_view bytes, std::size_t at) {
    while (at < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[at]);
        if (b == 0x1B) break;
        const int length = b < 0x80 ? 1 : Utf8::sequenceLength(b);
        if (length <= 1) {  // ASCII, or a byte that starts no character
            ++at;
            continue;
        }
        if (at + std::size_t(length) > bytes.size()) break;
        for (int i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(bytes[at + std::size_t(i)]) & 0xC0) != 0x80) return at;
        at += std::size_t(length);
    }
    return at;
}

// `bytes` must begin between two sequences. For ESC [ 3 1 m A and offset 2 the result is 5, just
// behind the `m`; a sequence that never ends gives the size of `bytes`.
std::size_t sequenceEnd(std::string_view bytes, std::size_t offset) {
    StreamState state;
    std::size_t at = std::min(offset, bytes.size());
    state.take(bytes.substr(0, at));
    for (; !state.between() && at < bytes.size(); ++at) state.take(static_cast<unsigned char>(bytes[at]));
    return at;
}

WriteQueue::WriteQueue(Writer writer, Clock clock) : writer_(std::move(writer)), clock_(std::move(clock)) {
    bytes_.reserve(64 * 1024);
}

// False means that the writer failed. True may still leave bytes waiting for an answer or for a
// later flush.
bool WriteQueue::queue(std::string_view bytes) {
    if (!pending()) drop();
    bytes_.append(bytes);
    return flush();
}

bool WriteQueue::queueUrgent(std::string_view bytes) {
    if (!pending()) drop();
    bytes_.append(bytes);
    // Covers all that is queued, not just these bytes: what was queued earlier has to go out
    // before them.
    urgentEnd_ = at(bytes_.size());
    return flush();
}

// Decides what flush() may offer next without changing anything, so wantsToWrite() can ask the
// same question.
WriteQueue::Plan WriteQueue::plan() const {
    Plan p;
    const std::size_t left = bytes_.size() - offset_;
    if (left == 0) return p;
    // True only once the terminal is known not to answer. While that is still unknown (an empty
    // optional), the budget holds.
    if (answers_ == false) {
        p.bytes = left;
        return p;
    }
    const std::uint64_t inFlight = given_ - answeredUpTo_;
    // With a budget of 4000, 10000 bytes given and 7000 answered, 3000 are in flight and 1000 more
    // may go. The budget can shrink below what is in flight, where the subtraction would wrap
    // round.
    std::size_t allowed = inFlight >= budget_ ? 0 : std::size_t(std::min<std::uint64_t>(left, budget_ - inFlight));
    // The bytes that give the terminal back end between two sequences and go out whatever the budget says.
    if (urgentEnd_ > given_) {
        const std::size_t urgent = std::size_t(std::min<std::uint64_t>(left, urgentEnd_ - given_));
        if (urgent >= allowed) {
            p.bytes = urgent;
            return p;
        }
    }
    // While giving back, no new question is asked, so with none in flight no answer would ever
    // release the rest: it all goes now.
    if (allowed == left || (givingBack_ && !questionInFlight())) {
        p.bytes = left;
        return p;
    }
    const char* bytes = bytes_.data() + offset_;
    // The last place at or before the allowance that lies between two sequences or characters.
    StreamState state = written_;
    std::size_t between = 0;
    // Belongs to `between`, not to where the loop stops: the question is put in at `between` and
    // has to know whether an update is open there.
    bool update = written_.update;
    for (std::size_t i = 0; i < allowed;) {
        if (state.between()) {
            const std::size_t plain = std::min(StreamState::plainEnd(std::string_view(bytes, allowed), i), allowed);
            if (plain > i) {
                i = between = plain;
                update = state.update;
                continue;
            }
        }
        state.take(static_cast<unsigned char>(bytes[i++]));
        if (state.between()) {
            between = i;
            update = state.update;
        }
    }
    if (givingBack_) {
        p.bytes = between;  // no question: the ones in flight let the rest out
        return p;
    }
    if (between == 0) {
        const bool cut = !written_.between();
        if (!cut && questionInFlight()) return p;  // nothing until the answer
        if (!cut && inFlight > 0) {
            p.question = true;  // ask about what is in flight
            p.update = written_.update;
            return p;
        }
        // Inside a sequence the terminal has begun (it took less than it was given), or nothing in flight
        // and one sequence larger than the whole budget: up to its end, whatever the budget says.
        state = written_;
        std::size_t i = 0;
        // The first byte is taken before the test, since a state that starts between two sequences
        // would end the loop at once.
        do state.take(static_cast<unsigned char>(bytes[i++]));
        while (i < left && !state.between());
        between = i;
        update = state.update;
        if (cut) {
            p.bytes = between;
            return p;
        }
    }
    p.bytes = between;
    // Held back: an answer must be coming to let the rest out.
    if (!questionInFlight() && !questionWithin(given_, given_ + between)) {
        p.question = true;
        p.questionAt = between;
        p.update = update;
    }
    return p;
}

bool WriteQueue::flush() {
    if (!pending()) return true;
    const Plan p = plan();
    std::size_t n = p.bytes;
    // The question becomes part of the queue and goes out in the same write, right behind the
    // bytes it asks about.
    if (p.question) n = p.questionAt + insertQuestion(offset_ + p.questionAt, p.update, false);
    if (n == 0) return true;
    const long written = writer_(std::string_view(bytes_).substr(offset_, n));
    if (written < 0) {
        drop();
        asked_.clear();
        return false;
    }
    const std::uint64_t end = given_ + std::uint64_t(written);
    // With 1000 given, a scan up to 1400 and 600 written, only the last 200 bytes are read. A
    // write that ends before the scan's place cannot use it, as that state is already further on.
    if (scannedUpTo_ != NotScanned && scannedUpTo_ >= given_ && scannedUpTo_ <= end) {
        // Read through already up to scannedUpTo_ (asking after the frame did): only the rest is read.
        const std::size_t from = offset_ + std::size_t(scannedUpTo_ - given_);
        written_ = scanned_;
        written_.take(std::string_view(bytes_).substr(from, offset_ + std::size_t(written) - from));
    } else {
        written_.take(std::string_view(bytes_).substr(offset_, std::size_t(written)));
    }
    offset_ += std::size_t(written);
    given_ += std::uint64_t(written);
    const std::int64_t now = clock_();
    // A question's time starts when its last byte has been given, not when it was queued.
    for (Asked& asked : asked_)
        if (asked.sentAt < 0 && asked.end <= given_) asked.sentAt = now;
    return true;
}

// The caller fills the queue's own buffer; whatever had not gone out is dropped first.
std::string& WriteQueue::frame() {
    drop();
    return bytes_;
}

// Takes the caller's word for the state at the end of the queue, which spares flush() and
// stateAtEnd() from reading the frame through.
void WriteQueue::endsBetween(bool updateOpen) {
    scanned_ = StreamState{};
    scanned_.update = updateOpen;
    scannedUpTo_ = at(bytes_.size());
}

// Keeps just the rest of a sequence the terminal has begun, so that what is queued next is not
// read as part of it.
void WriteQueue::dropAfterSequence() {
    if (!pending()) return drop();
    StreamState state = written_;
    std::size_t end = offset_;
    while (end < bytes_.size() && !state.between()) state.take(static_cast<unsigned char>(bytes_[end++]));
    const std::uint64_t kept = at(end);
    forgetScanAfter(kept);
    bytes_.resize(end);
    forgetQueuedAfter(kept);
}

void WriteQueue::finishSequence() {
    dropAfterSequence();
    urgentEnd_ = at(bytes_.size());
}

// Only unsent bytes go. `given_` and the questions in flight stay, as their answers are still
// coming.
void WriteQueue::drop() {
    forgetScanAfter(given_);
    bytes_.clear();
    offset_ = 0;
    forgetQueuedAfter(given_);
}

void WriteQueue::forgetQueuedAfter(std::uint64_t end) {
    // Left in the list, a dropped question would count as sent once other bytes passed its place.
    std::erase_if(asked_, [end](const Asked& asked) { return asked.end > end; });
    urgentEnd_ = std::min(urgentEnd_, end);
}

std::size_t WriteQueue::insertQuestion(std::size_t i, bool update, bool again) {
    std::string question;
    if (update) question += UpdateEnd;  // a terminal may hold answers back until an update ends
    question += Question;
    if (update) question += UpdateBegin;
    const std::uint64_t where = at(i);
    forgetScanAfter(where);
    bytes_.insert(i, question);
    // Everything recorded behind the insertion moves along with the bytes.
    for (Asked& asked : asked_)
        if (asked.end > where) asked.end += question.size();
    if (urgentEnd_ > where) urgentEnd_ += question.size();
    // `end` lies right behind the question, where the answer is due; the update reopened after it
    // is counted in `behind`. With 8-byte marks and a 4-byte question put in at 500, `end` is 512
    // and `behind` 8.
    const Asked asked{where + (update ? UpdateEnd.size() : 0) + Question.size(), -1, again,
                      std::uint32_t(update ? UpdateBegin.size() : 0)};
    // Kept in stream order: answered() takes the front one, and oldestInFlight() the first that
    // fits.
    asked_.insert(std::upper_bound(asked_.begin(), asked_.end(), asked.end,
                                   [](std::uint64_t end, const Asked& a) { return end < a.end; }),
                  asked);
    return question.size();
}

void WriteQueue::ask() {
    if (answers_ == false || givingBack_) return;
    if (!pending()) drop();
    insertQuestion(bytes_.size(), updateOpenAtEnd(), false);
}

void WriteQueue::answered() {
    if (answers_ == false || asked_.empty()) return;
    const Asked asked = asked_.front();
    if (asked.sentAt < 0) return;  // not asked yet: the answer to someone else's question
    asked_.pop_front();
    answers_ = true;
    const std::int64_t now = clock_();
    const std::uint64_t segment = asked.end > answeredUpTo_ ? asked.end - answeredUpTo_ : 0;
    // Limited to `given_`, since the bytes behind the question may not have gone out yet.
    answeredUpTo_ = std::max(answeredUpTo_, std::min(asked.end + asked.behind, given_));
    lastAnswerAt_ = now;
    if (asked.again) return;  // its time says nothing about the link
    const std::int64_t took = now - asked.sentAt;
    if (quickest_ < 0 || took < quickest_) quickest_ = took;
    // How long the terminal took to read what was in flight, beyond the link's own delay.
    const std::int64_t reading = took - quickest_;
    // If the target were 50 ms, a quickest answer of 20 and this one of 120 would give a reading
    // time of 100 and halve the budget. It doubles only when the answer covers at least half of
    // it: a quick answer to a few bytes does not show that more would be read in time.
    if (reading > TargetDelayMs)
        budget_ = std::max(MinBudget, std::size_t(double(budget_) * double(TargetDelayMs) / double(reading)));
    else if (segment * 2 >= budget_) budget_ = std::min(MaxBudget, budget_ * 2);
}

// Counts all that was given as answered, which frees the whole budget. Questions still in the
// queue stay.
void WriteQueue::forgetAnswers() {
    std::erase_if(asked_, [this](const Asked& asked) { return asked.end <= given_; });
    answeredUpTo_ = given_;
}

void WriteQueue::setAnswers(std::optional<bool> answers) {
    answers_ = answers;
    if (answers_ == false) {
        asked_.clear();
        answeredUpTo_ = given_;
    }
}

bool WriteQueue::questionInFlight() const { return questionWithin(answeredUpTo_, given_); }

// `from` is excluded and `to` included: a question ending exactly at `answeredUpTo_` is no longer
// in flight.
bool WriteQueue::questionWithin(std::uint64_t from, std::uint64_t to) const {
    return std::any_of(asked_.begin(), asked_.end(), [=](const Asked& a) { return a.end > from && a.end <= to; });
}

bool WriteQueue::awaitingAnswers() const { return answers_ != false && questionInFlight(); }

bool WriteQueue::wantsToWrite() const {
    if (!pending()) return false;
    const Plan p = plan();
    return p.bytes > 0 || p.question;
}

const WriteQueue::Asked* WriteQueue::oldestInFlight() const {
    for (const Asked& asked : asked_)
        if (asked.end > answeredUpTo_ && asked.end <= given_) return &asked;
    return nullptr;
}

bool WriteQueue::askedAgain() const {
    return std::any_of(asked_.begin(), asked_.end(), [](const Asked& a) { return a.again; });
}

std::optional<std::int64_t> WriteQueue::deadline() const {
    if (answers_ == false) return std::nullopt;
    const Asked* oldest = oldestInFlight();
    if (!oldest) return std::nullopt;
    if (!answers_) return oldest->sentAt + NoAnswerMs;
    // Counted from the later of the two, so a slow terminal that keeps answering is not asked
    // again. One repeated question at a time.
    if (pending() && !askedAgain() && !givingBack_) return std::max(lastAnswerAt_, oldest->sentAt) + AskAgainMs;
    return std::nullopt;
}

void WriteQueue::expire() {
    const std::optional<std::int64_t> when = deadline();
    if (!when || clock_() < *when) return;
    if (!answers_) {
        setAnswers(false);  // as before there was flow control: all it takes
        return;
    }
    // Inside a sequence the question would be read as part of it.
    if (!written_.between()) return;
    // Asked again right behind what the terminal has, past the budget: its answer lets the rest out.
    const std::size_t length = insertQuestion(offset_, written_.update, true);
    urgentEnd_ = std::max(urgentEnd_, at(offset_ + length));
}

bool WriteQueue::updateOpenAtEnd() const { return stateAtEnd().update; }

const StreamState& WriteQueue::stateAtEnd() const {
    const std::uint64_t end = at(bytes_.size());
    // A scan from before `given_` may refer to bytes no longer in the buffer, so reading starts
    // again from what the terminal has.
    if (scannedUpTo_ == NotScanned || scannedUpTo_ < given_ || scannedUpTo_ > end) {
        scanned_ = written_;
        scannedUpTo_ = given_;
    }
    scanned_.take(std::string_view(bytes_).substr(offset_ + std::size_t(scannedUpTo_ - given_)));
    scannedUpTo_ = end;
    return scanned_;
}

}  // namespace Terminal
