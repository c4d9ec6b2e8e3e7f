// The terminal display's pure pieces: the write queue against a terminal that takes little at a time, the
// plain text writer, and what taking and giving back the terminal writes.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/plain_text.h"
#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/terminfo.h"
#include "platform/terminal/write_queue.h"

namespace {

using Terminal::WriteQueue;

// A terminal that takes `room` bytes a call, or is gone.
struct SlowTerminal {
    std::string received;
    std::size_t room = 3;
    bool gone = false;
    WriteQueue::Writer writer() {
        return [this](std::string_view bytes) -> long {
            if (gone) return -1;
            const std::size_t n = std::min(room, bytes.size());
            received.append(bytes.substr(0, n));
            return long(n);
        };
    }
};

TEST(WriteQueue, KeepsWhatTheTerminalDidNotTakeInOrder) {
    SlowTerminal terminal;
    WriteQueue queue(terminal.writer());
    EXPECT_TRUE(queue.queue("abcdefg"));
    EXPECT_EQ(terminal.received, "abc");
    EXPECT_TRUE(queue.queue("hi"));  // behind what is pending, not instead of it
    EXPECT_EQ(terminal.received, "abcdef");
    EXPECT_EQ(queue.unwritten(), "ghi");
    while (queue.pending()) ASSERT_TRUE(queue.flush());
    EXPECT_EQ(terminal.received, "abcdefghi");

    queue.frame() += "frame";
    EXPECT_TRUE(queue.flush());
    EXPECT_EQ(queue.unwritten(), "me");
    terminal.gone = true;
    EXPECT_FALSE(queue.flush());
    EXPECT_FALSE(queue.pending()) << "a terminal that is gone takes nothing more";
}

// Where a frame cut short may end: after the sequence or character that the terminal has begun to take.
TEST(WriteQueue, AFrameGivenUpEndsAtTheEndOfTheSequenceUnderWay) {
    const std::string frame = "\x1b[?2026h\x1b[38;2;170;85;0mA\xE2\x96\x91\x1b]0;t\x07\x1b(B\x1b[?2026l";
    const struct {
        std::size_t written;
        std::size_t end;
        const char* where;
    } cases[] = {
        {0, 0, "nothing taken"},
        {3, 8, "inside a private mode"},
        {8, 8, "between two sequences"},
        {12, 24, "inside 24-bit colour"},
        {24, 24, "before a character"},
        {26, 28, "inside a UTF-8 character"},
        {30, 34, "inside an OSC string"},
        {35, 37, "inside a character set choice"},
        {frame.size() - 1, frame.size(), "inside the last sequence"},
    };
    for (const auto& c : cases) EXPECT_EQ(Terminal::sequenceEnd(frame, c.written), c.end) << c.where;

    SlowTerminal terminal;
    terminal.room = 12;
    WriteQueue queue(terminal.writer());
    queue.frame() += frame;
    ASSERT_TRUE(queue.flush());
    queue.dropAfterSequence();
    EXPECT_EQ(queue.unwritten(), frame.substr(12, 24 - 12)) << "the rest of the colour, and nothing after it";
    while (queue.pending()) ASSERT_TRUE(queue.flush());
    EXPECT_EQ(terminal.received, frame.substr(0, 24));
}

Pc::ScreenSnapshot screen(const std::vector<std::string>& rows, int cursorRow) {
    Pc::ScreenSnapshot s;
    for (std::size_t n = 0; n < s.cells.size(); n += 2) s.cells[n] = ' ', s.cells[n + 1] = 0x07;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c) s.cells[2 * (r * 80 + c)] = std::uint8_t(rows[r][c]);
    s.cursorRow = cursorRow;
    return s;
}

TEST(PlainText, WritesRowsAsTheyAreFinishedAndTheCursorRowSoFar) {
    Terminal::PlainTextWriter writer;
    EXPECT_EQ(writer.next(screen({"Illegal"}, 1), false), "Illegal");
    EXPECT_EQ(writer.next(screen({"Illegal function call"}, 1), false), " function call");
    EXPECT_EQ(writer.next(screen({"Illegal function call", "", "Hit any key"}, 4), false), "\r\n\r\nHit any key\r\n");
    EXPECT_EQ(writer.next(screen({"Illegal function call", "", "Hit any key"}, 4), false), "") << "nothing new";
    // A final call finishes every row with text, the cursor's row too.
    Terminal::PlainTextWriter last;
    EXPECT_EQ(last.next(screen({"kux"}, 1), true), "kux\r\n");
}

TEST(TerminalModes, GivingBackUndoesTakingInTheRightOrder) {
    const std::string plain = Terminal::leaveSequence(false);
    EXPECT_EQ(plain.find("\x1b[?2026l"), 0u) << "a refresh cut short is ended first";
    EXPECT_NE(plain.find("\x1b[?25h"), std::string::npos);
    EXPECT_EQ(plain.rfind("\x1b[?1049l"), plain.size() - 8) << "the alternate screen is left last";
    // Cleared, with the cursor home, while still on the alternate screen: a terminal without one keeps the
    // screen as the show leaves it, and the farewell then starts on a clean first row.
    EXPECT_LT(plain.find("\x1b[0m"), plain.find("\x1b[2J")) << "cleared in the default colours";
    EXPECT_LT(plain.find("\x1b[H"), plain.find("\x1b[?1049l"));
    EXPECT_LT(plain.find("\x1b[2J"), plain.find("\x1b[?1049l"))
        << "clearing after leaving would wipe the shell's lines";
    const std::string kitty = Terminal::leaveSequence(true);
    EXPECT_LT(kitty.find(Terminal::KittyPop), kitty.find("\x1b[?1049l"))
        << "the keyboard stack belongs to the alternate screen";

    EXPECT_EQ(Terminal::restoreSequence(false, false, false, {}), "");
    const std::string restore = Terminal::restoreSequence(true, false, true, {24, 80});
    EXPECT_EQ(restore.front(), '\x18') << "a CAN ends any sequence a refresh left half-written";
    EXPECT_EQ(restore.substr(restore.size() - 10), "\x1b[8;24;80t");
}

TEST(TerminalModes, WhatFits) {
    EXPECT_TRUE(Terminal::fits({50, 80}, 50));
    EXPECT_TRUE(Terminal::fits({0, 0}, 50)) << "an unknown size is taken to fit";
    EXPECT_FALSE(Terminal::fits({49, 200}, 50));
    EXPECT_FALSE(Terminal::fits({60, 79}, 50));
    EXPECT_EQ(Terminal::describeMisfit({24, 80}), "the terminal has 80 x 24");
    // Each reason keeps "Illegal function call in setScreenSize (80, 50): " and itself to one 80-column row.
    for (const char* term : {"", "dumb", "vt52", "a-terminal-type-with-a-very-long-name"})
        for (const bool notAnsi : {false, true})
            EXPECT_LE(Terminal::describeNoCursor(term, notAnsi).size(), 80u - 49u) << term;
    EXPECT_EQ(Terminal::describeNoCursor("vt52", true), "TERM=vt52: no ANSI cursor moves");
}

// The show's cursor moves are ANSI control sequences: a terminal whose entry moves the cursor otherwise (a
// VT52's ESC Y) would take them for text.
TEST(Terminfo, OnlyTerminalsThatMoveTheCursorWithControlSequencesAreDrawnOn) {
    const struct {
        const char* term;
        bool drawn;
    } cases[] = {{"xterm-256color", true}, {"linux", true}, {"screen", true}, {"vt100", true},
                 {"vt52", false},          {"dumb", false}, {"", false},      {"no-such-terminal-here", true}};
    for (const auto& c : cases) EXPECT_EQ(Terminal::terminalMovesCursor(c.term), c.drawn) << c.term;
    EXPECT_TRUE(Terminal::readTerminfo("vt52").movesCursor) << "it moves its cursor, only not as the show does";
}


}  // namespace
