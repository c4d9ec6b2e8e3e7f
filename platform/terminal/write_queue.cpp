// The terminal's write queue.
#include "platform/terminal/write_queue.h"

namespace Terminal {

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

void WriteQueue::drop() {
    bytes_.clear();
    offset_ = 0;
}

}  // namespace Terminal
