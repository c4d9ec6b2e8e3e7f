// The terminal's write queue.
#include "platform/terminal/write_queue.h"

#include "platform/pc/utf8.h"

namespace Terminal {

namespace {

// Where a byte stream stands between two bytes, as a terminal reads it.
enum class State : unsigned char {
    Ground,              // between characters and sequences
    Escape,              // after ESC
    EscapeIntermediate,  // ESC and intermediates (ESC ( B): until a final byte
    ControlSequence,     // CSI: parameters and intermediates until a final byte
    String,              // OSC, DCS, APC, PM, SOS: until BEL (OSC) or ST
    StringEscape,        // ESC inside a string: ST if '\' follows
    Utf8,                // inside a multi-byte character
};

struct Reader {
    State state = State::Ground;
    int continuation = 0;  // UTF-8 bytes still to come

    void take(unsigned char b) {
        switch (state) {
        case State::Ground: ground(b); return;
        case State::Escape:
            if (b == '[') state = State::ControlSequence;
            else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') state = State::String;
            else if (b >= 0x20 && b <= 0x2F) state = State::EscapeIntermediate;
            else state = b == 0x1B ? State::Escape : State::Ground;
            return;
        case State::EscapeIntermediate:
            if (b < 0x20 || b > 0x2F) state = b == 0x1B ? State::Escape : State::Ground;
            return;
        case State::ControlSequence:
            if (b >= 0x40 && b <= 0x7E) state = State::Ground;
            else if (b == 0x1B) state = State::Escape;
            else if (b == 0x18 || b == 0x1A) state = State::Ground;  // CAN, SUB: cancelled
            return;
        case State::String:
            if (b == 0x07) state = State::Ground;
            else if (b == 0x1B) state = State::StringEscape;
            return;
        case State::StringEscape: state = b == '\\' ? State::Ground : State::String; return;
        case State::Utf8:
            if ((b & 0xC0) == 0x80) {
                if (--continuation == 0) state = State::Ground;
            } else {
                ground(b);  // a broken character ends where the next one starts
            }
            return;
        }
    }

    void ground(unsigned char b) {
        state = State::Ground;
        if (b == 0x1B) state = State::Escape;
        else if (const int length = Utf8::sequenceLength(b); length > 1) {
            continuation = length - 1;
            state = State::Utf8;
        }
    }
};

}  // namespace

std::size_t sequenceEnd(std::string_view bytes, std::size_t offset) {
    Reader reader;
    std::size_t at = 0;
    for (; at < offset && at < bytes.size(); ++at) reader.take(static_cast<unsigned char>(bytes[at]));
    for (; reader.state != State::Ground && at < bytes.size(); ++at) reader.take(static_cast<unsigned char>(bytes[at]));
    return at;
}

WriteQueue::WriteQueue(Writer writer) : writer_(std::move(writer)) { bytes_.reserve(64 * 1024); }

bool WriteQueue::queue(std::string_view bytes) {
    if (!pending()) drop();
    bytes_.append(bytes);
    return flush();
}

bool WriteQueue::flush() {
    if (!pending()) return true;
    const long written = writer_(unwritten());
    if (written < 0) {
        drop();
        return false;
    }
    offset_ += std::size_t(written);
    return true;
}

std::string& WriteQueue::frame() {
    drop();
    return bytes_;
}

void WriteQueue::dropAfterSequence() {
    if (!pending()) return drop();
    bytes_.resize(sequenceEnd(bytes_, offset_));
}

void WriteQueue::drop() {
    bytes_.clear();
    offset_ = 0;
}

}  // namespace Terminal
