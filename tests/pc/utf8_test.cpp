// The one UTF-8 codec: what it takes as a character, what it refuses as soon as the first bytes show it, and
// what it waits for.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/utf8.h"

namespace {

using Utf8::Status;

// Each row gives decodeFront some bytes and checks what it says of the character at their front. A
// Complete row's length is the bytes of that character, so the x after the two bytes C3 A9 is not
// counted and the length stays 2. An Invalid row has length 1 however many bytes are there, and an
// Incomplete one has as many as have arrived: 3 for F0 9F 98, 0 for nothing.
TEST(Utf8, DecodesTheFrontOfTheBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        Status status;
        char32_t character;
        std::size_t length;
    };
    const Case cases[] = {
        {"ASCII", "A", Status::Complete, U'A', 1},
        {"two bytes", "\xC3\xA9x", Status::Complete, U'\u00E9', 2},
        {"three bytes", "\xE2\x98\xBA", Status::Complete, U'\u263A', 3},
        {"four bytes", "\xF0\x9F\x98\x80", Status::Complete, U'\U0001F600', 4},
        {"the last code point", "\xF4\x8F\xBF\xBF", Status::Complete, U'\U0010FFFF', 4},
        {"a continuation byte alone", "\x80", Status::Invalid, 0, 1},
        {"overlong lead C0", "\xC0\xAF", Status::Invalid, 0, 1},
        {"overlong lead C1", "\xC1\xBF", Status::Invalid, 0, 1},
        {"overlong three bytes", "\xE0\x80\xAF", Status::Invalid, 0, 1},
        {"overlong four bytes", "\xF0\x80\x80\xAF", Status::Invalid, 0, 1},
        {"a surrogate", "\xED\xA0\x80", Status::Invalid, 0, 1},
        {"past 0x10FFFF", "\xF4\x90\x80\x80", Status::Invalid, 0, 1},
        {"lead F5", "\xF5\x80\x80\x80", Status::Invalid, 0, 1},
        {"a lead broken off by ASCII", "\xE2\x98x", Status::Invalid, 0, 1},
        {"cut off after one byte", "\xE2", Status::Incomplete, 0, 1},
        {"cut off after three of four", "\xF0\x9F\x98", Status::Incomplete, 0, 3},
        {"overlong shows at once, cut off or not", "\xE0\x80", Status::Invalid, 0, 1},
        {"nothing", "", Status::Incomplete, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Utf8::Decoded d = Utf8::decodeFront(c.bytes);
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.length, c.length);
        // The character is compared for Complete rows alone; what the other two statuses leave in
        // it is not laid down here.
        if (c.status == Status::Complete) {
            EXPECT_EQ(d.character, c.character);
        }
    }
}

TEST(Utf8, EncodesWhatItDecodesAndDecodeMovesPastIt) {
    // These sit at the edges where the encoded length changes: U+07FF is the last of two bytes,
    // U+0800 the first of three, U+10000 the first of four. NUL must still be written as a byte,
    // or decode would read the '!' instead.
    for (char32_t c : {U'\0', U'~', U'\u0080', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
        std::string bytes;
        Utf8::append(bytes, c);
        std::size_t at = 0;
        // The '!' gives decode something to run into, so a position moved too far shows in the
        // next check.
        EXPECT_EQ(Utf8::decode(bytes + "!", at), c) << std::hex << std::uint32_t(c);
        EXPECT_EQ(at, bytes.size());
    }
    std::size_t at = 0;
    EXPECT_FALSE(Utf8::decode("\xE2\x98", at));
    EXPECT_EQ(at, 0u) << "a character that is not complete leaves the position where it was";
}

}  // namespace
