// The code page 437 table against the C library's own CP437 converter, and the PC's graphic forms of the
// control range, which no converter gives.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "platform/terminal/code_page_437.h"

using Terminal::Cp437Unicode;

namespace {

// Decodes one UTF-8 character from the front of `text`.
char32_t decodeUtf8(std::string_view text, std::size_t& length) {
    const unsigned char b = text[0];
    length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? b : b & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (text[i] & 0x3F);
    return c;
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
        {0x00, U' '},     {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x07, U'\u2022'},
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
        const std::string utf8 = Terminal::cp437ToUtf8(std::string(1, char(c)));
        std::size_t length = 0;
        EXPECT_EQ(decodeUtf8(utf8, length), Cp437Unicode[c]) << c;
        EXPECT_EQ(length, utf8.size()) << c;
        EXPECT_EQ(Terminal::cp437FromUnicode(Cp437Unicode[c]), c == 0 ? 0x20 : c);
    }
    EXPECT_EQ(Terminal::cp437FromUnicode(U'\u4E00'), -1);
    std::string wide;
    Terminal::appendUtf8(wide, U'\U0001F600');
    EXPECT_EQ(wide, "\xF0\x9F\x98\x80");
}
