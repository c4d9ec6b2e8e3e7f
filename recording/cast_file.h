// A terminal cast of the show: an asciicast version 2 file, which asciinema's players play. One line of JSON
// says the terminal's size, the cast's length and title and the terminal type; then one line for each piece
// of output, [seconds, "o", "the bytes"], the bytes as a JSON string, at the time the terminal was sent them.
//
// What the bytes are (the terminal display's, for each screen) is the caller's: the recordings know the
// PC's tables, not the terminal.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "recording/pending_file.h"

namespace Recording {

// A piece of the terminal's output, sent at player tick `tick`.
struct CastEvent {
    std::uint64_t tick;
    std::string bytes;  // UTF-8, as the terminal is sent it
};

struct CastHeader {
    int columns = 80, rows = 50;
    std::string title;
    std::string term;  // what TERM said: the terminal's type
};

// Writes and finishes `file`; the cast lasts until the last event. Throws OutputError.
void writeCast(PendingFile& file, const CastHeader& header, std::span<const CastEvent> events);

// A tick's time from the start of the music in seconds, to the microsecond: "12.345678".
std::string castTime(std::uint64_t tick);

// `text` as the body of a JSON string: quotes, backslashes and control characters escaped, the rest (UTF-8)
// as it is.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace Recording
