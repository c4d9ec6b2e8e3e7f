// The data-stream reader on any lines. The input's first line says what to read, a byte an item ('s' a
// string, anything else an integer); the lines after it are the data.
//
// Properties: a read fails only with the reader's own error, and past the last item exactly when nothing
// is left; a failed read changes nothing (the same read again fails the same way, and the count of items
// stays); what was read reads back the same when written out again, one item a line or all on one line.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "driver/data_stream.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/test_peers.h"

namespace {

using Item = std::variant<std::int16_t, std::string>;

// Failed reads throw, which is slow; a few in one input show whether a failure changes anything.
constexpr int MaxFailures = 8;

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// Reads one item of the kind asked for; nullopt, with the message, when the reader refuses.
std::optional<Item> read(DataStream& data, bool string, std::string& error) {
    try {
        if (string) return Item(data.readString());
        return Item(data.readInteger());
    } catch (const DataStream::Error& e) {
        error = e.what();
        return std::nullopt;
    }
}

std::string encode(const Item& item) {
    if (const auto* value = std::get_if<std::int16_t>(&item)) {
        static constexpr char Hex[] = "0123456789ABCDEF";
        const auto v = std::uint16_t(*value);
        return std::string("&H") + Hex[v >> 12] + Hex[(v >> 8) & 15] + Hex[(v >> 4) & 15] + Hex[v & 15];
    }
    const std::string& s = std::get<std::string>(item);
    // A string that holds a quote was read without quotes, so it has no comma and no blanks at its ends.
    return s.find('"') == std::string::npos ? "\"" + s + "\"" : s;
}

// Reads `items` back from `lines`, as the same kinds, to the end.
void readBack(const std::vector<std::string>& lines, const std::vector<Item>& items, const char* layout) {
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    DataStream data(views);
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string error;
        const std::optional<Item> again = read(data, std::holds_alternative<std::string>(items[i]), error);
        FUZZ_CHECK(again && *again == items[i], std::string(layout) + ": item " + std::to_string(i) + " " +
                                                    encode(items[i]) + " read back as " +
                                                    (again ? encode(*again) : error));
    }
    FUZZ_CHECK(DataStreamTestPeer::usedUp(data) && DataStreamTestPeer::itemsConsumed(data) == items.size(),
               std::string(layout) + ": more than the items written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t programEnd = std::min(text.find('\n'), text.size());
    const std::string_view kinds = text.substr(0, programEnd);
    const std::vector<std::string_view> lines = splitLines(text.substr(std::min(programEnd + 1, text.size())));

    DataStream stream(lines);
    std::vector<Item> items;
    int failures = 0;
    for (char kind : kinds) {
        if (failures == MaxFailures) break;
        const std::size_t consumed = DataStreamTestPeer::itemsConsumed(stream);
        std::string error;
        const std::optional<Item> item = read(stream, kind == 's', error);
        if (item) {
            FUZZ_CHECK(DataStreamTestPeer::itemsConsumed(stream) == consumed + 1, "a read that counted no item");
            items.push_back(*item);
            continue;
        }
        // The position is where the read began (checked by reading again): usedUp() speaks of it.
        const bool pastTheEnd = error.find("read past the last item") != std::string::npos;
        FUZZ_CHECK(pastTheEnd == DataStreamTestPeer::usedUp(stream), error);
        FUZZ_CHECK(DataStreamTestPeer::itemsConsumed(stream) == consumed, "a failed read counted");
        std::string again;
        FUZZ_CHECK(!read(stream, kind == 's', again) && again == error,
                   "a failed read moved on: " + error + " / " + again);
        ++failures;
    }
    if (DataStreamTestPeer::usedUp(stream)) {
        std::string error;
        FUZZ_CHECK(!read(stream, false, error), "an item read after the last one");
    }

    std::vector<std::string> oneALine, oneLine(1);
    for (const Item& item : items) {
        oneALine.push_back(" " + encode(item));
        oneLine[0] += (oneLine[0].empty() ? " " : " , ") + encode(item);
    }
    readBack(oneALine, items, "one item a line");
    readBack(oneLine, items, "all on one line");
    return 0;
}
