// Output to a terminal that takes it a little at a time: what is not written yet stays queued in order, and a
// new frame is painted only once the last one has gone out whole.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace Terminal {

// Where the escape sequence or UTF-8 character under way at `offset` ends: the first place at or after it
// that lies between two of them, reading `bytes` from its start, which is such a place. `offset` itself
// when it is one; bytes.size() when the sequence runs to the end.
std::size_t sequenceEnd(std::string_view bytes, std::size_t offset);

class WriteQueue {
public:
    // Writes a prefix of `bytes` without waiting; returns how many (0 when the terminal takes nothing now), or
    // -1 when the terminal is gone.
    using Writer = std::function<long(std::string_view)>;

    explicit WriteQueue(Writer writer);

    bool pending() const { return offset_ < bytes_.size(); }
    std::string_view unwritten() const { return std::string_view(bytes_).substr(offset_); }

    // Appends `bytes` behind what is pending and writes what the terminal takes now; false as flush().
    bool queue(std::string_view bytes);
    // Writes what the terminal takes now. False when the terminal is gone; what was pending is dropped.
    bool flush();
    // Nothing pending: an empty buffer to paint the next frame into, then flush().
    std::string& frame();
    // Gives up what is pending but the end of the sequence or character that the terminal has begun to
    // take, so that what it has seen ends cleanly and what comes next is read as meant.
    void dropAfterSequence();
    // Forgets what is pending.
    void drop();

private:
    Writer writer_;
    std::string bytes_;
    std::size_t offset_ = 0;
};

}  // namespace Terminal
