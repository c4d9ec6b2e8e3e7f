// The terminal display's pure pieces: the write queue against a terminal that takes little at a time and
// against one that answers its questions slowly or never, the plain text writer, what taking and giving back
// the terminal writes, and which terminal types can be drawn on.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal/plain_text.h"
#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/terminfo.h"
#include "platform/terminal/write_queue.h"
#include "tests/support/ansi_screen.h"

namespace {

using Terminal::WriteQueue;

// A terminal that takes `room` bytes a call, or is gone; and the time, which the test moves.
struct SlowTerminal {
    std::string received;
    std::size_t room = 3;
    bool gone = false;
    std::int64_t now = 0;
    WriteQueue::Clock clock() {
        return [this] { return now; };
    }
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
    WriteQueue queue(terminal.writer(), terminal.clock());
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
    WriteQueue queue(terminal.writer(), terminal.clock());
    queue.frame() += frame;
    ASSERT_TRUE(queue.flush());
    queue.dropAfterSequence();
    EXPECT_EQ(queue.unwritten(), frame.substr(12, 24 - 12)) << "the rest of the colour, and nothing after it";
    while (queue.pending()) ASSERT_TRUE(queue.flush());
    EXPECT_EQ(terminal.received, frame.substr(0, 24));
}

// A frame whose end its painter told the queue (so that it is not read through) and that the terminal takes
// only part of, cut anywhere: the queue knows where the cut left the stream, and giving the frame up there
// leaves the terminal a stream that ends cleanly, with the update it began ended by what gives it back.
TEST(WriteQueue, AFrameWhoseEndIsToldStillEndsCleanlyWhereAWriteCutsIt) {
    const std::string frame = "\x1b[?2026h\x1b[38;2;170;85;0mA\xE2\x96\x91\x1b[12;40H\xE2\x96\x92\x1b[?2026l";
    for (std::size_t room = 1; room <= frame.size(); ++room) {
        SlowTerminal terminal;
        terminal.room = room;
        WriteQueue queue(terminal.writer(), terminal.clock());
        queue.frame() += frame;
        queue.endsBetween(false);
        EXPECT_FALSE(queue.updateOpenAtEnd());
        ASSERT_TRUE(queue.flush());
        Terminal::StreamState cut;
        cut.take(terminal.received);
        EXPECT_EQ(queue.updateOpen(), cut.update) << "cut after " << room << " bytes";
        queue.dropAfterSequence();
        queue.queueUrgent(Terminal::leaveSequence(false, queue.updateOpenAtEnd()));
        while (queue.pending()) ASSERT_TRUE(queue.flush());
        EXPECT_FALSE(queue.updateOpen());
        TestTerminal::AnsiScreen screen(50, 80);
        screen.feed(terminal.received);
        EXPECT_TRUE(screen.errors().empty()) << "cut after " << room << " bytes: " << screen.errors().front();
        EXPECT_FALSE(screen.midSequence()) << "cut after " << room << " bytes";
        EXPECT_EQ(screen.openSyncs, 0) << "cut after " << room << " bytes";
    }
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
    const std::string plain = Terminal::leaveSequence(false, true);
    EXPECT_EQ(plain.find("\x1b[?2026l"), 0u) << "a refresh cut short is ended first";
    EXPECT_EQ(Terminal::leaveSequence(false, false).find("\x1b[?2026l"), std::string::npos)
        << "one end for each begin: none when no update is open";
    EXPECT_NE(plain.find("\x1b[?25h"), std::string::npos);
    EXPECT_EQ(plain.rfind("\x1b[?1049l"), plain.size() - 8) << "the alternate screen is left last";
    // Cleared, with the cursor home, while still on the alternate screen: a terminal without one keeps the
    // screen as the show leaves it, and the farewell then starts on a clean first row.
    EXPECT_LT(plain.find("\x1b[0m"), plain.find("\x1b[2J")) << "cleared in the default colours";
    EXPECT_LT(plain.find("\x1b[H"), plain.find("\x1b[?1049l"));
    EXPECT_LT(plain.find("\x1b[2J"), plain.find("\x1b[?1049l"))
        << "clearing after leaving would wipe the shell's lines";
    const std::string kitty = Terminal::leaveSequence(true, false);
    EXPECT_LT(kitty.find(Terminal::KittyPop), kitty.find("\x1b[?1049l"))
        << "the keyboard stack belongs to the alternate screen";

    EXPECT_EQ(Terminal::restoreSequence(false, false, false, false, {}), "");
    const std::string restore = Terminal::restoreSequence(true, false, false, true, {24, 80});
    EXPECT_EQ(restore.front(), '\x18') << "a CAN ends any sequence a refresh left half-written";
    EXPECT_EQ(restore.substr(restore.size() - 10), "\x1b[8;24;80t");
}

TEST(TerminalModes, TheTabStopsAndColoursGoBackBeforeTheAlternateScreenIsLeft) {
    const std::string leave = Terminal::leaveSequence(false, true, "", 100, "<colours>");
    EXPECT_LT(leave.find("\x1b[3g"), leave.find("\x1b[H")) << "the tab stops set where the cursor may go";
    EXPECT_LT(leave.find("<colours>"), leave.find("\x1b[?1049l"));
    TestTerminal::AnsiScreen screen(50, 100);
    screen.feed("\x1b[3g\x1b[1;5H\x1bH");  // a stop at every column, say: here only one
    screen.feed(Terminal::leaveSequence(false, false, "", 100));
    EXPECT_EQ(screen.tabStops(), (std::vector<int>{8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96}));
    EXPECT_EQ(Terminal::leaveSequence(false, false).find("\x1b[3g"), std::string::npos) << "not set, not touched";

    // Each colour the terminal said it had is set again; the others reset to its own, all at once if none.
    std::array<std::string, 16> colours;
    EXPECT_EQ(Terminal::paletteRestoreSequence(colours), "\x1b]104\x1b\\");
    colours[1] = "rgb:cdcd/0000/0000";
    colours[15] = "rgb:ff/ff/ff";
    EXPECT_EQ(Terminal::paletteRestoreSequence(colours),
              "\x1b]4;1;rgb:cdcd/0000/0000;15;rgb:ff/ff/ff\x1b\\\x1b]104;0;2;3;4;5;6;7;8;9;10;11;12;13;14\x1b\\");
    const std::string restore = Terminal::restoreSequence(false, false, false, true, {24, 80}, "", 0, "<colours>");
    EXPECT_EQ(restore.find("<colours>"), 0u) << "given back even when the show was not on";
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

// A terminal that takes everything at once and answers each question it has read when the test says.
struct Link {
    SlowTerminal terminal;
    WriteQueue queue;
    std::size_t answeredUpTo = 0;

    Link() : queue(terminal.writer(), terminal.clock()) { terminal.room = 1 << 20; }
    // The questions read so far are answered `delayMs` on; returns how many.
    int answerAfter(std::int64_t delayMs) {
        terminal.now += delayMs;
        int n = 0;
        for (std::size_t q; (q = terminal.received.find(WriteQueue::Question, answeredUpTo)) != std::string::npos;
             ++n) {
            answeredUpTo = q + WriteQueue::Question.size();
            queue.answered();
        }
        queue.flush();
        return n;
    }
};

// A frame of `cells` coloured glyphs in one synchronized update, about 24 bytes a cell.
std::string bigFrame(int cells) {
    std::string frame(WriteQueue::UpdateBegin);
    for (int n = 0; n < cells; ++n) {
        if (n % 80 == 0) frame += "\x1b[" + std::to_string(n / 80 % 50 + 1) + "H";
        frame += "\x1b[38;2;" + std::to_string(100 + n % 100) + ";85;0m\xE2\x96\x91";
    }
    return frame + std::string(WriteQueue::UpdateEnd);
}

// Each part handed over ends between two sequences, with a question behind it outside any update; never more
// than the budget is ahead of the last answer; and the parts put together are the frame.
TEST(WriteQueueFlow, ALargeFrameGoesOutInWholePartsWithinTheBudget) {
    Link link;
    link.queue.setAnswers(true);
    const std::string frame = bigFrame(2000);
    link.queue.frame() += frame;
    link.queue.ask();
    link.queue.flush();
    std::size_t given = link.terminal.received.size();
    ASSERT_LT(given, frame.size()) << "held back: a budget of " << link.queue.budget();
    EXPECT_LE(given, WriteQueue::StartBudget + 2 * WriteQueue::UpdateEnd.size() + WriteQueue::Question.size());
    EXPECT_FALSE(link.queue.wantsToWrite()) << "nothing more until the answer";
    EXPECT_TRUE(link.queue.awaitingAnswers());
    int parts = 1;
    while (link.queue.pending()) {
        ASSERT_EQ(link.answerAfter(1), 1) << "one question a part";
        const std::size_t now = link.terminal.received.size();
        ASSERT_GT(now, given) << "the answer let the next part out";
        EXPECT_LE(now - given, WriteQueue::MaxBudget + 64);
        given = now;
        ++parts;
    }
    link.answerAfter(1);
    EXPECT_GT(parts, 2);
    EXPECT_EQ(link.queue.budget(), WriteQueue::MaxBudget) << "answers at once: the budget grows to its most";

    TestTerminal::AnsiScreen screen(50, 80);
    screen.feed(link.terminal.received);
    EXPECT_TRUE(screen.errors().empty()) << screen.errors().front();
    EXPECT_FALSE(screen.midSequence());
    EXPECT_EQ(screen.openSyncs, 0);
    EXPECT_EQ(screen.questions, parts);
    std::string joined = link.terminal.received;
    const std::string split =
        std::string(WriteQueue::UpdateEnd) + std::string(WriteQueue::Question) + std::string(WriteQueue::UpdateBegin);
    for (std::size_t at; (at = joined.find(split)) != std::string::npos;) joined.erase(at, split.size());
    EXPECT_EQ(joined, frame + std::string(WriteQueue::Question));
}

// A sequence larger than the budget (a sixel picture) behind a part that was held back goes out whole once
// the part's question is answered: the update begun again behind that question is not left in flight.
TEST(WriteQueueFlow, ASequenceLargerThanTheBudgetGoesOutBehindAPart) {
    Link link;
    link.queue.setAnswers(true);
    std::string frame = bigFrame(200);
    frame.insert(frame.size() - WriteQueue::UpdateEnd.size(),
                 "\x1bPq" + std::string(6 * WriteQueue::MaxBudget, '~') + "\x1b\\");
    link.queue.frame() += frame;
    link.queue.ask();
    link.queue.flush();
    ASSERT_LT(link.terminal.received.size(), WriteQueue::StartBudget + 64) << "held back";
    for (int answers = 0; link.queue.pending() && answers < 20; ++answers) link.answerAfter(1);
    EXPECT_FALSE(link.queue.pending()) << "the picture never went out";
    Terminal::StreamState stream;
    stream.take(link.terminal.received);
    EXPECT_TRUE(stream.between());
    EXPECT_FALSE(stream.update);
}

// Read a run at a time (the plain text between sequences taken whole), a stream stands where it does read
// byte by byte, wherever the runs are cut: in a character, a sequence, a broken character.
TEST(WriteQueue, AStreamReadARunAtATimeStandsWhereOneReadByteByByteDoes) {
    const std::string texts[] = {
        "\x1b[?2026hab\xE2\x96\x91\xE2\x96\x92\x1b[38;5;16mc\r\n\t\x1bM\x1bH\xCF\x80\x1b[?2026l",
        "\xE2\x96x\xE2\x1b[1m\xF0\x9F\x98\x80\xC0\x80\xFF\x80z\x1b]4;1;rgb:aa/00/00\x1b\\\xE2\x96",
        "\x1b[?2026h\x18\xE2\x96\x91\x1bP+q5463\x1b\\\x1b[?2026",
    };
    const auto same = [](const Terminal::StreamState& a, const Terminal::StreamState& b) {
        return a.in == b.in && a.update == b.update && (a.in != Terminal::StreamState::In::Utf8 || a.pending == b.pending);
    };
    for (const std::string& text : texts) {
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            Terminal::StreamState bytes, runs;
            for (std::size_t i = 0; i < cut; ++i) bytes.take(static_cast<unsigned char>(text[i]));
            runs.take(std::string_view(text).substr(0, cut));
            EXPECT_TRUE(same(bytes, runs)) << "after " << cut << " bytes of " << testing::PrintToString(text);
            for (std::size_t i = cut; i < text.size(); ++i) bytes.take(static_cast<unsigned char>(text[i]));
            runs.take(std::string_view(text).substr(cut));
            EXPECT_TRUE(same(bytes, runs)) << "cut after " << cut << " bytes of " << testing::PrintToString(text);
        }
    }
}

// A slow link (960 bytes a second): answers that take long shrink the budget until what is in flight takes
// about the target delay to read; quick ones grow it again.
TEST(WriteQueueFlow, TheBudgetFollowsTheLink) {
    Link link;
    link.queue.ask();  // as the probe at the start is: its quick answer is the link's own delay
    link.queue.flush();
    link.answerAfter(20);
    EXPECT_EQ(link.queue.answers(), true);
    const auto show = [&link](int frames, int cells, auto readingMs) {
        for (int i = 0; i < frames; ++i) {
            link.queue.frame() += bigFrame(cells);
            link.queue.ask();
            while (link.queue.pending() || link.queue.awaitingAnswers()) {
                link.queue.flush();
                link.answerAfter(readingMs());
            }
        }
    };
    show(6, 200, [&link] { return 20 + std::int64_t(double(link.queue.budget()) / 0.96); });
    EXPECT_LE(link.queue.budget(), 2 * 480u) << "about half a second of the link in flight";
    EXPECT_GE(link.queue.budget(), WriteQueue::MinBudget);
    show(6, 600, [] { return std::int64_t(1); });
    EXPECT_EQ(link.queue.budget(), WriteQueue::MaxBudget);
}

// What gives the terminal back goes out whole past a budget that is spent, with no end for an update that is
// not open; a terminal that never answers gets all it takes once it has had its chance; an answer late for
// long is asked for again, once.
TEST(WriteQueueFlow, TheRestoreIsNeverHeldAndSilenceEndsTheFlowControl) {
    {
        Link link;
        link.queue.setAnswers(true);
        link.queue.frame() += bigFrame(2000);
        link.queue.ask();
        link.queue.flush();
        const std::size_t given = link.terminal.received.size();
        link.queue.dropAfterSequence();
        link.queue.queueUrgent(Terminal::leaveSequence(false, link.queue.updateOpenAtEnd()));
        EXPECT_FALSE(link.queue.pending());
        // The part handed over was begun again after its question: it is ended.
        EXPECT_EQ(link.terminal.received.substr(given), Terminal::leaveSequence(false, true));
        TestTerminal::AnsiScreen screen(50, 80);
        screen.feed(link.terminal.received);
        EXPECT_TRUE(screen.errors().empty()) << screen.errors().front();
        EXPECT_EQ(screen.openSyncs, 0);
    }
    {
        Link link;
        const std::string frame = bigFrame(2000);
        link.queue.frame() += frame;
        link.queue.ask();
        link.queue.flush();
        EXPECT_LT(link.terminal.received.size(), frame.size()) << "not known yet: the budget holds";
        ASSERT_TRUE(link.queue.deadline());
        EXPECT_EQ(*link.queue.deadline(), WriteQueue::NoAnswerMs);
        link.terminal.now = WriteQueue::NoAnswerMs;
        link.queue.expire();
        EXPECT_EQ(link.queue.answers(), false);
        link.queue.flush();
        EXPECT_FALSE(link.queue.pending()) << "all it takes, as without flow control";
        link.queue.ask();
        EXPECT_FALSE(link.queue.pending()) << "no more questions for it";
    }
    {
        Link link;
        link.queue.setAnswers(true);
        link.queue.frame() += bigFrame(2000);
        link.queue.ask();
        link.queue.flush();
        const std::size_t given = link.terminal.received.size();
        ASSERT_TRUE(link.queue.deadline());
        link.terminal.now = *link.queue.deadline();
        link.queue.expire();
        link.queue.flush();
        EXPECT_EQ(link.terminal.received.substr(given), std::string(WriteQueue::UpdateEnd) +
                                                            std::string(WriteQueue::Question) +
                                                            std::string(WriteQueue::UpdateBegin))
            << "asked again (outside the update it is in), and nothing else";
        EXPECT_FALSE(link.queue.deadline()) << "once";
        link.answerAfter(1);  // the late answer and the one asked again
        EXPECT_GT(link.terminal.received.size(), given + WriteQueue::Question.size()) << "the show goes on";
    }
}

// The queue reads each byte once to know where the stream stands (asking after a frame reads it, or is told
// where it ends; the write that hands it over starts from there): whatever comes between (writes cut short,
// questions put in the middle by the budget or asked again, frames given up, more queued), it stands where
// the bytes say, read afresh.
TEST(WriteQueue, WhereTheStreamStandsIsWhereItsBytesSay) {
    const std::string_view pieces[] = {
        WriteQueue::UpdateBegin, WriteQueue::UpdateEnd, "ab\xE2\x96\x91", "\x1b[31m", "\x1b]4;1;rgb:aa/00/00\x1b\\",
        "\r\n\t", std::string_view("\xE2\x96\x92\x1b[38;2;170;85;0m\xE2\x96\x93\x1b[12;40H", 31)};
    std::mt19937 random(22);
    const auto text = [&] {
        std::string t;
        for (int n = int(random() % 8 == 0 ? 200 : random() % 6); n > 0; --n) t += pieces[random() % std::size(pieces)];
        return t;
    };
    Terminal::StreamState received;  // what the terminal has read, read afresh
    std::size_t read = 0;
    Link link;
    link.queue.setAnswers(true);
    for (int step = 0; step < 20000; ++step) {
        link.terminal.room = random() % 2 == 0 ? random() % 40 : 1 << 20;
        switch (random() % 8) {
        case 0: {
            link.queue.frame() += text();
            // Half the time its painter tells where it ends, where it ends between sequences, as a painter knows.
            Terminal::StreamState end = received;
            end.take(link.terminal.received.substr(read));
            end.take(link.queue.unwritten());
            if (random() % 2 == 0 && end.between()) link.queue.endsBetween(end.update);
            break;
        }
        case 1: link.queue.queue(text()); break;
        case 2: link.queue.ask(); break;
        case 3: link.queue.flush(); break;
        case 4: link.answerAfter(1); break;
        case 5: link.queue.dropAfterSequence(); break;
        case 6:
            link.terminal.now += WriteQueue::AskAgainMs;
            link.queue.expire();
            break;
        case 7: {
            Terminal::StreamState all = received;
            all.take(link.terminal.received.substr(read));
            all.take(link.queue.unwritten());
            ASSERT_EQ(link.queue.updateOpenAtEnd(), all.update) << "step " << step;
            break;
        }
        }
        received.take(link.terminal.received.substr(read));
        read = link.terminal.received.size();
        ASSERT_EQ(link.queue.updateOpen(), received.update) << "step " << step;
    }
}

}  // namespace
