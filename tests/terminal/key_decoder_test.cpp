// The key decoder: what each terminal's keys become, query replies kept apart, the lone Escape's timeout,
// and sequences that arrive in pieces.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/scan_codes.h"
#include "platform/terminal/key_decoder.h"

using Terminal::KeyDecoder;
using Terminal::TerminalInput;
using Kind = TerminalInput::Kind;
namespace Scan = Pc::ScanCode;

namespace {

// A key event carries its text as the PC would read it; the numbers and the reply text stay empty,
// as the comparisons cover the whole struct.
TerminalInput K(std::string key) { return {Kind::Key, std::move(key), 0, 0, ""}; }
// Keys without a character are two bytes, a zero and the scan code. The braces build the string
// from its characters, since a literal starting with a zero byte would give an empty string.
TerminalInput X(std::uint8_t scanCode) { return K(std::string{'\0', char(scanCode)}); }
// A key that reads as nothing is still an event, unlike dropped input, which adds no element. Of
// four kitty sequences for lone modifiers, the three presses give Nothing and the release gives no
// event.
TerminalInput Nothing() { return K(""); }
// What the two numbers mean depends on the kind: CellSize has height then width (18, 9 for
// "\x1b[6;18;9t"), while Capability and GraphicsReply use the first as 1 for success and 0 for
// failure.
TerminalInput Reply(Kind kind, int value = 0, int second = 0, std::string text = "") {
    return {kind, "", value, second, std::move(text)};
}
TerminalInput Flags(int flags) { return Reply(Kind::KittyFlags, flags); }
// The flag becomes 1 or 0 in the value. Sixel is the parameter 4 as a whole: "?63;1;2;4;6c" has
// it, "?64;14;40c" does not.
TerminalInput Attributes(bool sixel = false) { return Reply(Kind::DeviceAttributes, sixel); }
TerminalInput Secondary(int kind) { return Reply(Kind::SecondaryAttributes, kind); }
// The index is -1 where the reply leaves it out, as tmux 3.3 does; the colour stays as the
// terminal spelled it.
TerminalInput Colour(int index, std::string colour) { return Reply(Kind::ColourReply, index, 0, std::move(colour)); }

// Feeds everything at time 0 and never calls expire, so no timeout takes part. Bytes the decoder
// still holds at the end do not show in the result.
std::vector<TerminalInput> decode(std::string_view bytes, bool oneByteAtATime = false) {
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    if (oneByteAtATime) {
        // The view points at the loop's own copy of the byte and is good for this call only, so
        // the decoder must copy whatever it holds back.
        for (char b : bytes) decoder.feed(std::string_view(&b, 1), 0, out);
    } else {
        decoder.feed(bytes, 0, out);
    }
    return out;
}

// `bytes` is a std::string so that it can hold a zero byte; such a row must give its length, as
// the 9 in the Ctrl-2 row does, or the literal would end at the zero.
struct Case {
    const char* what;
    std::string bytes;
    std::vector<TerminalInput> expected;
};

// Built on the first call and shared by the two tests that run the table, so each row is checked
// both in one piece and byte by byte.
const std::vector<Case>& cases() {
    // Some rows worked through: bytes that are not valid UTF-8 are read singly as Latin-1, so the
    // surrogate ED A0 80 gives A1 (i acute), FF (no-break space) and '?'. In kitty's "122;5u" the
    // modifier is 1 plus 4 for Ctrl, and 'z' (122) becomes 0x1A. The final byte matters as much as
    // the number: "13u" is Enter, "13~" is F3. The last row's body, 'G', the filler and ";OK", is
    // exactly StringReplyLimit characters long.
    static const std::vector<Case> table = {
        {"plain characters", "ab1 ", {K("a"), K("b"), K("1"), K(" ")}},
        {"Enter, Tab, Backspace as the PC reads them", "\r\t\x7f", {K("\r"), K("\t"), K("\x08")}},
        {"control keys", "\x03\x01", {K("\x03"), K("\x01")}},
        {"a zero byte (Ctrl-2, Ctrl-@, Ctrl-Space) as the PC's Ctrl-2, also from kitty",
         std::string("\0x\x1b[64;5u", 9),
         {X(Scan::CtrlTwo), K("x"), X(Scan::CtrlTwo)}},
        {"UTF-8 letter as its code page byte", "\xc3\xa9", {K("\x82")}},
        {"UTF-8 without a code page byte", "\xe4\xb8\x80", {K("?")}},
        {"not UTF-8: the byte as Latin-1", "\xe9t", {K("\x82"), K("t")}},
        {"an overlong form is not a character", "\xc0\xaf", {K("?"), K("?")}},
        {"nor is a surrogate", "\xed\xa0\x80", {K("\xa1"), K("\xff"), K("?")}},
        {"cursor keys, normal mode",
         "\x1b[A\x1b[B\x1b[C\x1b[D",
         {X(Scan::Up), X(Scan::Down), X(Scan::Right), X(Scan::Left)}},
        {"cursor keys, application mode", "\x1bOA\x1bOD", {X(Scan::Up), X(Scan::Left)}},
        {"Home and End, three spellings",
         "\x1b[H\x1b[F\x1bOH\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
         {X(Scan::Home), X(Scan::End), X(Scan::Home), X(Scan::Home), X(Scan::End), X(Scan::Home), X(Scan::End)}},
        {"Insert, Delete, Page Up, Page Down",
         "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
         {X(Scan::Insert), X(Scan::Delete), X(Scan::PageUp), X(Scan::PageDown)}},
        {"F1-F4 as SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {X(0x3B), X(0x3C), X(0x3D), X(0x3E)}},
        {"F1-F12 as CSI ~",
         "\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
         {X(0x3B), X(0x3F), X(0x40), X(0x44), X(Scan::F11), X(Scan::F12)}},
        {"linux console F1 and F5", "\x1b[[A\x1b[[E", {X(0x3B), X(0x3F)}},
        {"modified keys keep their code", "\x1b[1;5A\x1b[1;2P\x1b[3;3~", {X(Scan::Up), X(0x3B), X(Scan::Delete)}},
        {"Shift-Tab", "\x1b[Z", {X(Scan::ShiftTab)}},
        {"Alt and a key: the key", "\x1bx", {K("x")}},
        {"Escape twice", "\x1b\x1b[A", {K("\x1b"), X(Scan::Up)}},
        {"replies: kitty flags, then DA1", "\x1b[?0u\x1b[?62;22c", {Flags(0), Attributes()}},
        {"replies among keys", "a\x1b[?1;2cb", {K("a"), Attributes(), K("b")}},
        {"replies: DA2 of xterm and of GNU screen, then DA1",
         "\x1b[>41;330;0c\x1b[>83;40900;0c\x1b[?1;2c",
         {Secondary(41), Secondary(83), Attributes()}},
        {"other replies are dropped", "\x1b[8;50;80t\x1b[?2026;2$y\x1b[I", {}},
        {"palette colours, ended by BEL or ST; tmux 3.3 gives no index",
         "\x1b]4;6;rgb:0000/cdcd/cdcd\x07\x1b]4;15;rgb:ff/ff/ff\x1b\\\x1b]4;rgb:aaaa/5555/0000\x07",
         {Colour(6, "rgb:0000/cdcd/cdcd"), Colour(15, "rgb:ff/ff/ff"), Colour(-1, "rgb:aaaa/5555/0000")}},
        {"other operating system commands and colours not as terminals give them are dropped",
         "\x1b]11;rgb:0000/0000/0000\x07\x1b]4;1;red\x07\x1b]4;1;rgb:1/2\x07\x1b]4;1;rgb:12345/0/0\x07x",
         {K("x")}},
        {"kitty: characters, with Shift and Ctrl", "\x1b[97u\x1b[97;2u\x1b[122;5u", {K("a"), K("A"), K("\x1a")}},
        {"kitty: press, repeat and release", "\x1b[97;1:1u\x1b[97;1:2u\x1b[97;1:3u", {K("a"), K("a")}},
        {"kitty: Escape, Enter, Tab, Backspace",
         "\x1b[27u\x1b[13u\x1b[9u\x1b[127u\x1b[9;2u",
         {K("\x1b"), K("\r"), K("\t"), K("\x08"), X(Scan::ShiftTab)}},
        {"kitty: modifiers alone read nothing",
         "\x1b[57441;2u\x1b[57442;5u\x1b[57443;3u\x1b[57441;1:3u",
         {Nothing(), Nothing(), Nothing()}},
        {"kitty: Caps Lock and media keys read nothing", "\x1b[57358u\x1b[57428u", {Nothing(), Nothing()}},
        {"kitty: keypad", "\x1b[57399u\x1b[57414u\x1b[57419u", {K("0"), K("\r"), X(Scan::Up)}},
        {"kitty: functional keys in legacy form", "\x1b[1;1:1A\x1b[5;1:3~\x1b[13~", {X(Scan::Up), X(0x3D)}},
        {"a sequence broken off by a control byte", "\x1b[1\x03", {K("\x03")}},
        {"DA1 listing sixel, and not", "\x1b[?63;1;2;4;6c\x1b[?64;14;40c", {Attributes(true), Attributes(false)}},
        {"kitty graphics: OK and an error",
         "\x1b_Gi=31;OK\x1b\\\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\",
         {Reply(Kind::GraphicsReply, 1), Reply(Kind::GraphicsReply, 0)}},
        {"XTGETTCAP: known with a value, unknown",
         "\x1bP1+r524742=38\x1b\\\x1bP0+r5463\x1b\\",
         {Reply(Kind::Capability, 1, 0, "RGB"), Reply(Kind::Capability, 0, 0, "Tc")}},
        {"colour replies ended by ST and by BEL",
         "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\\x1b]4;1;rgb:0000/0000/aaaa\x07",
         {Colour(255, "rgb:eeee/eeee/eeee"), Colour(1, "rgb:0000/0000/aaaa")}},
        {"XTSMGRAPHICS: the largest picture; the colour count is dropped",
         "\x1b[?2;0;1000;1000S\x1b[?1;0;1024S",
         {Reply(Kind::GraphicsGeometry, 1000, 1000)}},
        {"the cell size in pixels", "\x1b[6;18;9t", {Reply(Kind::CellSize, 18, 9)}},
        {"strings that are no reply are dropped", "\x1bPq#0!9~\x1b\\\x1b]0;title\x07x", {K("x")}},
        {"Alt-P, keys, and a sequence that breaks the string off",
         "\x1bPab\x1b[A",
         {K("P"), K("a"), K("b"), X(Scan::Up)}},
        {"a reply as long as the longest taken, ended by BEL",
         "\x1b_G" + std::string(KeyDecoder::StringReplyLimit - 4, 'i') + ";OK\x07",
         {Reply(Kind::GraphicsReply, 1)}},
    };
    return table;
}

}  // namespace

// Whole lists are compared, so an event too many, one missing or two out of order fails as surely
// as a wrong key.
TEST(KeyDecoder, DecodesEachKindOfInput) {
    for (const Case& c : cases()) EXPECT_EQ(decode(c.bytes), c.expected) << c.what;
}

// Splitting at every byte cuts each escape sequence and each UTF-8 character at all its inner
// points, so the decoder has to carry its state from one feed to the next. A row added to the
// table must therefore not depend on how its bytes are grouped.
TEST(KeyDecoder, SequencesArrivingByteByByteDecodeTheSame) {
    for (const Case& c : cases()) EXPECT_EQ(decode(c.bytes, true), c.expected) << c.what;
}

TEST(KeyDecoder, LoneEscapeAfterTheTimeout) {
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    // An Escape may be the start of a sequence, so it is held back and a deadline is set, counted
    // from the time given to feed.
    decoder.feed("\x1b", 1000, out);
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(decoder.deadline().has_value());
    EXPECT_EQ(*decoder.deadline(), 1000 + KeyDecoder::EscapeTimeoutMs);
    // The deadline itself is included: one millisecond before it nothing comes out, and at it the
    // key does.
    decoder.expire(1000 + KeyDecoder::EscapeTimeoutMs - 1, out);
    EXPECT_TRUE(out.empty()) << "not yet";
    decoder.expire(1000 + KeyDecoder::EscapeTimeoutMs, out);
    EXPECT_EQ(out, std::vector<TerminalInput>{K("\x1b")});
    // With nothing held back there is no deadline left, so a caller waiting on it has no reason to
    // wake.
    EXPECT_FALSE(decoder.deadline().has_value());
}

TEST(KeyDecoder, LateBytesAfterEscapeAreKeysOfTheirOwn) {
    // Escape, then '[' and 'A' typed long after: three keys, not the Up arrow.
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    decoder.feed("\x1b", 0, out);
    // No expire comes between the two feeds, so feed itself must see that the deadline has passed
    // and give out the Escape before it takes the new bytes. This needs EscapeTimeoutMs to be no
    // more than 500.
    decoder.feed("[A", 500, out);
    EXPECT_EQ(out, (std::vector<TerminalInput>{K("\x1b"), K("["), K("A")}));
}

TEST(KeyDecoder, SplitSequenceWithinTheTimeoutIsOneKey) {
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    decoder.feed("\x1b[", 0, out);
    decoder.feed("1;5", 20, out);
    // An expire that comes too early must leave the unfinished sequence alone. The pieces join to
    // "\x1b[1;5C", Ctrl-Right, which reads as plain Right because modified cursor keys keep their
    // code.
    decoder.expire(40, out);
    decoder.feed("C", 45, out);
    EXPECT_EQ(out, std::vector<TerminalInput>{X(Scan::Right)});
}

TEST(KeyDecoder, IncompleteSequenceTimesOutAsTyped) {
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    decoder.feed("\x1b[", 0, out);
    decoder.expire(KeyDecoder::EscapeTimeoutMs, out);
    // Here the Escape comes out as a key of its own, whereas an unfinished string such as
    // "\x1b]4;" in the next test is read as Alt and its introducer, without the Escape.
    EXPECT_EQ(out, (std::vector<TerminalInput>{K("\x1b"), K("[")}));
}

TEST(KeyDecoder, AStringThatNeverEndsIsTakenAsTyped) {
    // Unfinished at its deadline: Alt and the introducer, then the rest as keys.
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    decoder.feed("\x1b]4;", 0, out);
    EXPECT_TRUE(out.empty()) << "a reply may still be coming";
    decoder.expire(KeyDecoder::EscapeTimeoutMs, out);
    EXPECT_EQ(out, (std::vector<TerminalInput>{K("]"), K("4"), K(";")}));
    // Longer than any reply: no reply, whenever its end comes.
    out.clear();
    // One character over the limit; the last row of cases() holds the longest body still taken.
    const std::string body(KeyDecoder::StringReplyLimit + 1, 'a');
    // The same decoder goes on: the expire above gave out all it held, so nothing of the first
    // string leaks into this one.
    decoder.feed("\x1b_" + body + "\x1b\\", 1000, out);
    // Asserted because front() below needs a list that is not empty.
    ASSERT_EQ(out.size(), body.size() + 2) << "'_', the letters, and the lone ST's backslash";
    EXPECT_EQ(out.front(), K("_"));
}
