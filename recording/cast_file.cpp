// asciicast v2: a header line and a line per event.
#include "recording/cast_file.h"

#include <cstdio>

#include "platform/pc/pit.h"

namespace Recording {

std::string castTime(std::uint64_t tick) {
    // tick x 2048 / 1193180 s, in whole microseconds, rounded.
    const std::uint64_t scaled = tick * Pc::TicksDivisor * 1'000'000;
    // Adding half the divisor before dividing rounds to the nearest microsecond in integers alone:
    // tick 1 is 1716.42 microseconds, so 1716 and "0.001716".
    const std::uint64_t micros = (2 * scaled + Pc::PitClock) / (2 * std::uint64_t(Pc::PitClock));
    char text[32];
    // The fraction is padded to six digits; without the zeros 1716 microseconds would read as
    // "0.1716".
    std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(micros / 1'000'000),
                  static_cast<unsigned long long>(micros % 1'000'000));
    return text;
}

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test for
        // control characters below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += Hex[byte >> 4];
            out += Hex[byte & 15];
        } else {
            out += c;
        }
    }
}

// The duration is the last event's time, not the greatest, so events must come in tick order; with
// none it is "0.000000".
void writeCast(PendingFile& file, const CastHeader& header, std::span<const CastEvent> events) {
    std::string line = "{\"version\": 2, \"width\": " + std::to_string(header.columns) +
                       ", \"height\": " + std::to_string(header.rows) +
                       ", \"duration\": " + castTime(events.empty() ? 0 : events.back().tick) + ", \"title\": \"";
    appendJsonString(line, header.title);
    line += "\", \"env\": {\"TERM\": \"";
    appendJsonString(line, header.term);
    line += "\"}}\n";
    file.write(line);
    for (const CastEvent& event : events) {
        line = "[" + castTime(event.tick) + ", \"o\", \"";
        appendJsonString(line, event.bytes);
        line += "\"]\n";
        file.write(line);
    }
    // Reached only once every line is written: an exception from a write skips it.
    file.finish();
}

}  // namespace Recording
