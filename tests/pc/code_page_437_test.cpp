// The code page 437 table against the C library's own CP437 converter, and the PC's graphic forms of the
// control range, which no converter gives. The UTF-8 codec itself is tested in utf8_test.cpp.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "platform/pc/code_page_437.h"
#include "platform/pc/utf8.h"

using Pc::Cp437Unicode;

namespace {

// Decodes one UTF-8 character from the front of `text`.
char32_t decodeUtf8(std::string_view text, std::size_t& length) {
    const Utf8::Decoded d = Utf8::decodeFront(text);
    length = d.length;
    return d.status == Utf8::Status::Complete ? d.character : 0xFFFFFFFF;
}

}  // namespace

TEST(CodePage437, PrintableHalvesMatchTheSystemConverter) {
    iconv_t convert = iconv_open("UTF-8", "CP437");
    ASSERT_NE(convert, iconv_t(-1)) << "the C library has no CP437 converter";
    for (int c = 0x20; c < 0x100; ++c) {
        if (c == 0x7F) continue;  // DEL to the converter, the house glyph on the PC
        char in = char(c);
        char out[8] = {};
        char* inPointer = &in;
        char* outPointer = out;
        std::size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(convert, &inPointer, &inLeft, &outPointer, &outLeft), std::size_t(-1)) << c;
        std::size_t length = 0;
        EXPECT_EQ(Cp437Unicode[c], decodeUtf8(out, length)) << "character 0x" << std::hex << c;
    }
    iconv_close(convert);
}

TEST(CodePage437, ControlRangeShowsThePcGlyphs) {
    const std::pair<int, char32_t> cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x07, U'\u2022'},
        {0x08, U'\u25D8'}, {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x0F, U'\u263C'}, {0x10, U'\u25BA'},
        {0x13, U'\u203C'}, {0x14, U'\u00B6'}, {0x15, U'\u00A7'}, {0x18, U'\u2191'}, {0x1B, U'\u2190'},
        {0x1C, U'\u221F'}, {0x1F, U'\u25BC'}, {0x7F, U'\u2302'},
    };
    for (const auto& [c, glyph] : cases) EXPECT_EQ(Cp437Unicode[c], glyph) << "character " << c;
    // No terminal control byte is ever sent for a cell.
    for (int c = 0; c < 256; ++c) EXPECT_GE(Cp437Unicode[c], U' ') << c;
}

TEST(CodePage437, Utf8AndBackAgain) {
    for (int c = 0; c < 256; ++c) {
        const std::string utf8 = Pc::cp437ToUtf8(std::string(1, char(c)));
        std::size_t length = 0;
        EXPECT_EQ(decodeUtf8(utf8, length), Cp437Unicode[c]) << c;
        EXPECT_EQ(length, utf8.size()) << c;
        EXPECT_EQ(Pc::cp437FromUnicode(Cp437Unicode[c]), c == 0 ? 0x20 : c);
    }
    EXPECT_EQ(Pc::cp437FromUnicode(U'\u4E00'), -1);
    std::string wide;
    Utf8::append(wide, U'\U0001F600');
    EXPECT_EQ(wide, "\xF0\x9F\x98\x80");
}
