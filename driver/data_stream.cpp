// The data that start-up reads, 54 lines in four groups, and the one read position through them.
#include "driver/data_stream.h"

#include <cctype>
#include <stdexcept>

namespace DataStream {

// Lines 1-4: the plasma colour ramp. Lines 5-34: the note and octave strings of the five patterns, voice by
// voice. Lines 35-50: the tunnel texture, row by row. Lines 51-54: the fire colours.
const std::array<std::string_view, LineCount> Lines = {
    " &H00,&H01,&H10,&H11,&H11,&H13,&H31,&H33",
    " &H33,&H32,&H23,&H22,&H26,&H62,&H66,&H66",
    " &H64,&H46,&H44,&H44,&H45,&H45,&H54,&H54",
    " &H55,&H55,&H50,&H50,&H05,&H05,&H00,&H00",
    " apfpapdpdpcpcpgc",
    " 3333334444444432",
    " apfpaaddddccccgc",
    " 3323314141414131",
    " aafpaaddddccccgg",
    " 1111112222222211",
    " apppapdpdpcpcpgp",
    " 3333334444444433",
    " cpppcpfpfpepepcp",
    " 3333334444444433",
    " epppepapapgpgpep",
    " 3333334444444433",
    " dpppdpppfpppfppp",
    " 3333133333331333",
    " dpppppppfppppppp",
    " 2222222222222222",
    " dpppppppfppppppp",
    " 1111111111111111",
    " fdddcdddFdddCeEf",
    " 3111311131113111",
    " fdddedddFdddfeEf",
    " 2111311121113111",
    " fdddgdddFdddGeEf",
    " 1111311111113111",
    " fFFFaFFFFFfeAeEf",
    " 3111311131113111",
    " fFFFcFFFFFfeCeEf",
    " 2111311121113111",
    " fFFFeFFFFFfefeEf",
    " 1111311111113111",
    " &H10,&H7F,&H00,&H00,&H3F,&H10,&H7E,&H00,&H00,&H7B,&H69,&H00,&H00,&H00,&H69,&H00",
    " &H01,&H7F,&H00,&H00,&H3F,&H01,&H7E,&H00,&H00,&H7B,&H69,&H00,&H00,&H00,&H69,&H00",
    " &H10,&H7F,&H00,&H3F,&H00,&H10,&H7E,&H00,&H00,&H7B,&H00,&H69,&H00,&H69,&H00,&H00",
    " &H01,&H7F,&H00,&H3F,&H00,&H01,&H7E,&H00,&H00,&H7B,&H00,&H69,&H00,&H69,&H00,&H00",
    " &H10,&H7F,&H3F,&H00,&H00,&H10,&H7E,&H00,&H00,&H7B,&H00,&H69,&H00,&H69,&H00,&H00",
    " &H01,&H7F,&H3F,&H00,&H00,&H01,&H7E,&H00,&H00,&H7B,&H00,&H00,&H69,&H00,&H00,&H00",
    " &H10,&H7F,&H3F,&H00,&H00,&H10,&H7E,&H00,&H00,&H7B,&H00,&H00,&H55,&H00,&H00,&H00",
    " &H01,&H7F,&H3F,&H00,&H00,&H01,&H7E,&H00,&H00,&H7B,&H00,&H00,&H69,&H00,&H00,&H00",
    " &H10,&H7F,&H00,&H3F,&H00,&H10,&H7E,&H00,&H00,&H7B,&H00,&H69,&H00,&H69,&H00,&H00",
    " &H01,&H7F,&H00,&H3F,&H00,&H01,&H7E,&H00,&H00,&H7B,&H00,&H69,&H00,&H69,&H00,&H00",
    " &H10,&H7F,&H00,&H00,&H3F,&H10,&H7E,&H00,&H00,&H7B,&H00,&H69,&H00,&H69,&H00,&H00",
    " &H01,&H7F,&H00,&H00,&H3F,&H01,&H7E,&H00,&H00,&H7B,&H69,&H00,&H00,&H00,&H69,&H00",
    " &H10,&H4E,&H00,&H00,&H00,&H10,&H7D,&H7D,&H7D,&H7D,&H69,&H00,&H00,&H00,&H69,&H00",
    " &H01,&H4E,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00",
    " &H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00",
    " &H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00,&H00",
    " &H00,&H00,&H08,&H07,&H70,&H70,&H78,&H77",
    " &H74,&H47,&H44,&H4C,&H4E,&H7C,&H7E,&H7E",
    " &H7E,&H7E,&H7A,&H2E,&H2A,&H1A,&H1A,&H1A",
    " &H1A,&H11,&H10,&H01,&H00,&H00,&H00,&H00",
};

namespace {

std::span<const std::string_view> source = Lines;
std::size_t line = 0;    // index into source
std::size_t column = 0;  // index into source[line]
std::size_t itemsRead = 0;

[[noreturn]] void fail(const std::string& what) {
    throw Error("DataStream line " + std::to_string(line + 1) + ", column " + std::to_string(column + 1) + ": " + what);
}

bool atLineEnd() { return column >= source[line].size(); }

// Skips blanks, tabs and line ends up to the next item.
void skipToItem() {
    while (line < source.size()) {
        if (atLineEnd()) {
            ++line;
            column = 0;
        } else if (source[line][column] == ' ' || source[line][column] == '\t') {
            ++column;
        } else {
            return;
        }
    }
    throw Error("DataStream: read past the last item (" + std::to_string(itemsRead) + " items read)");
}

// After an item: blanks, then a comma (the next item follows on this line) or the end of the line.
void finishItem() {
    while (!atLineEnd() && (source[line][column] == ' ' || source[line][column] == '\t')) ++column;
    if (atLineEnd()) {
        ++line;
        column = 0;
    } else if (source[line][column] == ',') {
        ++column;
    } else {
        fail("expected a comma or the end of the line");
    }
    ++itemsRead;
}

// Runs one read; if it fails, the position goes back to where the read began, so that a refused item is
// still there, whole, for the next read.
template <typename Read>
auto wholeOrNothing(Read read) {
    const std::size_t startLine = line, startColumn = column;
    try {
        return read();
    } catch (const Error&) {
        line = startLine;
        column = startColumn;
        throw;
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void rewind(std::span<const std::string_view> lines) {
    source = lines;
    line = 0;
    column = 0;
    itemsRead = 0;
}

bool usedUp() {
    std::size_t l = line;
    std::size_t c = column;
    while (l < source.size()) {
        if (c >= source[l].size()) {
            ++l;
            c = 0;
        } else if (source[l][c] == ' ' || source[l][c] == '\t') {
            ++c;
        } else {
            return false;
        }
    }
    return true;
}

std::size_t itemsConsumed() { return itemsRead; }

}  // namespace DataStream

using namespace DataStream;

std::int16_t readInteger() {
    return wholeOrNothing([] {
        skipToItem();
        const std::string_view text = source[line];
        if (text.substr(column, 2) != "&H" && text.substr(column, 2) != "&h") fail("expected an integer item (&H..)");
        column += 2;
        if (atLineEnd() || hexDigit(text[column]) < 0) fail("expected hexadecimal digits after &H");
        std::uint32_t value = 0;
        while (!atLineEnd() && hexDigit(text[column]) >= 0) {
            value = value * 16 + static_cast<std::uint32_t>(hexDigit(text[column]));
            if (value > 0xFFFF) fail("integer item out of 16-bit range");
            ++column;
        }
        finishItem();
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    });
}

std::string readString() {
    return wholeOrNothing([] {
        skipToItem();
        const std::string_view text = source[line];
        std::string item;
        if (text[column] == '"') {
            const std::size_t close = text.find('"', column + 1);
            if (close == std::string_view::npos) fail("string item without its closing quote");
            item = std::string(text.substr(column + 1, close - column - 1));
            column = close + 1;
        } else {
            std::size_t end = text.find(',', column);
            if (end == std::string_view::npos) end = text.size();
            item = std::string(text.substr(column, end - column));
            column = end;
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
        }
        finishItem();
        return item;
    });
}
