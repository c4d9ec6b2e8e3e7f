// The data that start-up reads, 54 lines in four groups, and the one read position through them.
#include "driver/data_stream.h"

#include <cctype>
#include <stdexcept>

// Lines 1-4: the plasma colour ramp. Lines 5-34: the note and octave strings of the five patterns, voice by
// voice. Lines 35-50: the tunnel texture, row by row. Lines 51-54: the fire colours.
const std::array<std::string_view, DataStream::LineCount> DataStream::Lines = {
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

// Gives -1 for a character that is no hex digit, so callers test the sign before using the value;
// both letter cases count, 'a' and 'A' each giving 10.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// The stored position counts from 0, the message from 1. It names the point the failing read had
// reached, since the text is built before wholeOrNothing moves the position back.
void DataStream::fail(const std::string& what) const {
    throw Error("DataStream line " + std::to_string(line_ + 1) + ", column " + std::to_string(column_ + 1) + ": " +
                what);
}

// Skips blanks, tabs and line ends up to the next item.
void DataStream::skipToItem() {
    // The line index is tested first because atLineEnd looks into source_[line_]. An empty or
    // all-blank line is passed over.
    while (line_ < source_.size()) {
        if (atLineEnd()) {
            ++line_;
            column_ = 0;
        } else if (source_[line_][column_] == ' ' || source_[line_][column_] == '\t') {
            ++column_;
        } else {
            return;
        }
    }
    // line_ is one past the last line here, so there is no item position to name; the count of
    // completed reads is given instead.
    throw Error("DataStream: read past the last item (" + std::to_string(itemsRead_) + " items read)");
}

// After an item: blanks, then a comma (the next item follows on this line) or the end of the line.
void DataStream::finishItem() {
    while (!atLineEnd() && (source_[line_][column_] == ' ' || source_[line_][column_] == '\t')) ++column_;
    if (atLineEnd()) {
        ++line_;
        column_ = 0;
    } else if (source_[line_][column_] == ',') {
        // Only the comma is passed; blanks after it are left to the next skipToItem. A comma that
        // ends a line yields no empty item, as the next read goes on to the following line.
        ++column_;
    } else {
        fail("expected a comma or the end of the line");
    }
    // Counted last, once the item and what follows it are accepted. A refused read does not get
    // this far, so wholeOrNothing need not restore the counter.
    ++itemsRead_;
}

// Runs one read; if it fails, the position goes back to where the read began, so that a refused item is
// still there, whole, for the next read.
template <typename Read>
auto DataStream::wholeOrNothing(Read read) {
    // Both halves are needed: skipToItem may have moved on to a later line before the item proved
    // malformed.
    const std::size_t startLine = line_, startColumn = column_;
    try {
        return read();
    } catch (const Error&) {
        line_ = startLine;
        column_ = startColumn;
        throw;
    }
}

std::int16_t DataStream::readInteger() {
    return wholeOrNothing([this] {
        skipToItem();
        const std::string_view text = source_[line_];
        if (text.substr(column_, 2) != "&H" && text.substr(column_, 2) != "&h") fail("expected an integer item (&H..)");
        column_ += 2;
        // The line end is tested first, so that an item cut off after &H is refused rather than
        // read beyond the text.
        if (atLineEnd() || hexDigit(text[column_]) < 0) fail("expected hexadecimal digits after &H");
        std::uint32_t value = 0;
        while (!atLineEnd() && hexDigit(text[column_]) >= 0) {
            value = value * 16 + static_cast<std::uint32_t>(hexDigit(text[column_]));
            // Checked after each digit, so value is at most 0xFFFF before the next multiplication
            // and cannot overflow 32 bits. The limit is on the value, not the digit count: &H00012
            // is accepted as 18.
            if (value > 0xFFFF) fail("integer item out of 16-bit range");
            ++column_;
        }
        finishItem();
        // The 16 bits are taken as signed: &H7FFF gives 32767, &H8000 gives -32768 and &HFFFF
        // gives -1.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    });
}

std::string DataStream::readString() {
    return wholeOrNothing([this] {
        skipToItem();
        const std::string_view text = source_[line_];
        std::string item;
        if (text[column_] == '"') {
            const std::size_t close = text.find('"', column_ + 1);
            if (close == std::string_view::npos) fail("string item without its closing quote");
            // Commas and blanks between the quotes are kept. For "a,b" with its opening quote at
            // column 1, close is 5 and 5 - 1 - 1 = 3 characters are taken.
            item = std::string(text.substr(column_ + 1, close - column_ - 1));
            column_ = close + 1;
        } else {
            std::size_t end = text.find(',', column_);
            if (end == std::string_view::npos) end = text.size();
            item = std::string(text.substr(column_, end - column_));
            // Stops on the comma or the line end, where finishItem expects to be; trimming the
            // item below does not move the position.
            column_ = end;
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
        }
        finishItem();
        return item;
    });
}
