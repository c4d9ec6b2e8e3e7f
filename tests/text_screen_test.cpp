// Printing, the print window, screen sizes and the error path of the display services.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services.h"
#include "tests/support/headless_program.h"

namespace {
// This picture outlives each test, because the entries are mostly lambdas without captures and
// hand their result out through it. A test that reads it must have its entry call keep first, or
// it checks what an earlier test left behind.
Pc::ScreenSnapshot seen;  // the screen as an entry saw it just before it ended
// Where keep stands in an entry matters: it takes the screen as it is at that moment, before later
// output and before the end of the program restores the start size.
void keep(Platform::Machine& m) { seen = m.screen.current(); }
std::string seenRow(int r) {
    std::string text;
    // Rows and columns count from 0 here, while moveCursor counts from 1, so seenRow(4) is the row
    // that moveCursor calls 5.
    for (int column = 0; column < 80; ++column) text += char(seen.character(r, column));
    // Trailing blanks are dropped and leading ones kept. On a blank row find_last_not_of gives
    // npos, adding 1 wraps it to 0, and the result is the empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}
}  // namespace

TEST(Printing, SeventyEightCharactersFromColumnTwo) {
    runOnHeadless([](Platform::Machine& m) {
        moveCursor(m, 1, 2);
        // The text covers columns 2 to 79, so the cursor comes to rest in column 80 of the same
        // row and nothing wraps.
        printText(m, std::string(78, 'x'));
        keep(m);
    });
    EXPECT_EQ(seenRow(0), " " + std::string(78, 'x'));
    EXPECT_EQ(seenRow(1), "");
    EXPECT_EQ(seen.cursorRow, 1);
    EXPECT_EQ(seen.cursorColumn, 80);
}

TEST(Printing, WrapsTextThatDoesNotFit) {
    runOnHeadless([](Platform::Machine& m) {
        // Columns 75 to 80 leave six cells for eight characters, so the whole text moves to row 2.
        // The two characters printed next fit behind it, at columns 9 and 10.
        moveCursor(m, 1, 75);
        printText(m, "abcdefgh");  // too long for the rest of the row: starts on a new row
        printText(m, "ij");
        moveCursor(m, 5, 1);
        // Moving to a new row would gain nothing from column 1, so the text is split instead: 80
        // characters on row 5 and the other 5 on row 6.
        printText(m, std::string(85, 'z'));  // from column 1 it fills the row and runs on
        keep(m);
    });
    EXPECT_EQ(seenRow(0), "");
    EXPECT_EQ(seenRow(1), "abcdefghij");
    EXPECT_EQ(seenRow(4), std::string(80, 'z'));
    EXPECT_EQ(seenRow(5), std::string(5, 'z'));
}

TEST(Printing, ColourAndTheCursorCell) {
    runOnHeadless([](Platform::Machine& m) {
        setPrintColour(m, 15, 1);
        moveCursor(m, 3, 10);
        printText(m, "hi");
        keep(m);
    });
    // A cell is two bytes, the character and then its attribute, in row order. Row 3, column 10 is
    // cell 2 * 80 + 9 = 169, so its character is byte 338 and its attribute byte 339.
    EXPECT_EQ(seen.cells[2 * (2 * 80 + 9)], 'h');
    EXPECT_EQ(seen.cells[2 * (2 * 80 + 9) + 1], 0x1F);
    EXPECT_EQ(seen.cells[2 * (2 * 80 + 11) + 1], 0x07);  // the cell after is untouched
    EXPECT_EQ(seen.cursorColumn, 12);
}

TEST(Printing, ScrollsThePrintWindowOnly) {
    runOnHeadless([](Platform::Machine& m) {
        moveCursor(m, 25, 1);  // the last row, outside the window of rows 1..24
        printText(m, "bottom");
        moveCursor(m, 1, 1);
        setPrintColour(m, 2, 4);
        for (int i = 1; i <= 25; ++i) printLine(m, "line " + std::to_string(i));
        keep(m);
    });
    EXPECT_EQ(seenRow(0), "line 3");
    EXPECT_EQ(seenRow(22), "line 25");
    EXPECT_EQ(seenRow(23), "");
    EXPECT_EQ(seen.cells[2 * (23 * 80) + 1], 0x42);  // the new blank row has the print attribute
    EXPECT_EQ(seenRow(24), "bottom");
    EXPECT_EQ(seen.cursorRow, 24);
}

TEST(PrintColour, AttributeArithmetic) {
    struct Case {
        int fg, bg, attribute;
    };
    // The low four bits of the foreground go into the low half of the attribute, its bit 16
    // becomes 0x80, and only the low three bits of the background count, shifted left by four. So
    // 31, 15 gives 0x0F + 0x80 + 0x70 = 0xFF, and 0, 9 gives the same 0x10 as background 1 would.
    static const Case cases[] = {{15, 1, 0x1F}, {7, 0, 0x07}, {31, 15, 0xFF}, {16, 8, 0x80}, {0, 9, 0x10}};
    // Static storage lets the lambda use both arrays without a capture. The size here and the
    // bound of both loops must follow the number of cases.
    static std::uint8_t got[5];
    runOnHeadless([](Platform::Machine& m) {
        for (int i = 0; i < 5; ++i) {
            setPrintColour(m, cases[i].fg, cases[i].bg);
            moveCursor(m, 1, 1);
            printText(m, "x");
            // Byte 1 is the attribute of the top left cell. It is read in every round because the
            // next round prints over the same cell.
            got[i] = m.screen.current().cells[1];
        }
    });
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], cases[i].attribute) << cases[i].fg << ", " << cases[i].bg;
}

TEST(ScreenSize, ChangingAndRestoring) {
    const ProgramResult tall = runOnHeadless([](Platform::Machine& m) {
        setScreenSize(m, 80, 50);
        keep(m);
        // Printed after keep, so it is missing from the kept picture; it gives the restore
        // something to remove.
        printText(m, "gone after the restore");
    });
    EXPECT_EQ(seen.rows, 50);
    EXPECT_FALSE(seen.cursorVisible);
    EXPECT_EQ(tall.screen.rows, 25);
    EXPECT_EQ(tall.row(0), "");
    EXPECT_TRUE(tall.screen.cursorVisible);

    // The same size has no effect; at the start size the content stays at the end.
    const ProgramResult same = runOnHeadless([](Platform::Machine& m) {
        printText(m, "stays");
        setScreenSize(m, 80, 25);
    });
    EXPECT_EQ(same.row(0), "stays");
    EXPECT_EQ(same.screen.cursorColumn, 6);
}

TEST(ScreenSize, FarewellLayout) {
    const ProgramResult r = runOnHeadless([](Platform::Machine& m) {
        // Going to 50 rows and back leaves the program at its start size, so what it prints
        // afterwards is still there at the end, unlike text printed on the 50-row screen.
        setScreenSize(m, 80, 50);
        setScreenSize(m, 80, 25);
        setPrintColour(m, 7, 0);
        clearScreen(m);
        printLine(m, "kux");
        endProgram(m);
    });
    EXPECT_EQ(r.row(0), "kux");
    EXPECT_EQ(r.row(1), "");
    EXPECT_EQ(r.screen.cursorRow, 2);
    EXPECT_EQ(r.screen.cursorColumn, 1);
}

TEST(ScreenSize, ClearScreenTakesTheLastRowOutsideThePrintWindowToo) {
    // The 25-row screen's print window is rows 1 to 24; clearing also blanks row 25, in the print colour.
    runOnHeadless([](Platform::Machine& m) {
        moveCursor(m, 24, 1);
        printText(m, "in the window");
        moveCursor(m, 25, 1);
        printText(m, "the last row");
        setPrintColour(m, 2, 4);
        clearScreen(m);
        keep(m);
    });
    EXPECT_EQ(seenRow(23), "");
    EXPECT_EQ(seenRow(24), "");
    // Row index 24 is row 25. Checking its first and last cell shows that the colour reaches
    // across the whole row, which the trimmed text of seenRow cannot show.
    EXPECT_EQ(seen.attribute(24, 0), 0x42);
    EXPECT_EQ(seen.attribute(24, 79), 0x42);
    EXPECT_EQ(seen.cursorRow, 1);
    EXPECT_EQ(seen.cursorColumn, 1);
}

// One failing call and the report expected from it. The entry is a plain function pointer, so its
// lambda must not capture. The name becomes part of the test's name, so it has to be unique and
// made of letters, digits or underscores. The where text is what follows "Illegal function call in
// ".
struct ErrorCase {
    const char* name;
    void (*entry)(Platform::Machine&);
    const char* where;
    int displayRows;
};

// GoogleTest finds this by argument lookup and prints the case's name in its output instead of the
// bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ErrorPath : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorPath, ReportsAndEnds) {
    const ErrorCase& c = GetParam();
    Platform::HeadlessScript script;
    script.displayRows = c.displayRows;
    script.displayName = "the test display";
    const ProgramResult r = runOnHeadless(c.entry, script);
    EXPECT_EQ(r.status, 1) << "the error path ends with status 1";
    EXPECT_FALSE(r.stalled);  // no keyboard to wait for: it must not hang
    ASSERT_EQ(r.screen.rows, 25);
    // "progress" was printed first: the message starts on a new line.
    EXPECT_EQ(r.row(0), "progress");
    // A message longer than a row goes on in the next one: the fifty-row case has 99 characters,
    // 80 and then 19. A full row is recognised by its trimmed length, so a new case must not have
    // a blank as character 80 of its message, nor need more than two rows.
    const std::string message = r.row(1) + (r.row(1).size() == 80 ? r.row(2) : "");
    EXPECT_EQ(message, std::string("Illegal function call in ") + c.where);
    const int next = r.row(1).size() == 80 ? 3 : 2;
    EXPECT_EQ(r.row(next), "");
    EXPECT_EQ(r.row(next + 1), "Hit any key to return to system");
}

INSTANTIATE_TEST_SUITE_P(
    Services, ErrorPath,
    testing::Values(ErrorCase{"DisplayWithoutFiftyRows",
                              [](Platform::Machine& m) {
                                  printText(m, "progress");
                                  // The only case on a 25-row display: the size itself is valid,
                                  // and the refusal comes from the display, whose name and cells
                                  // appear in the message.
                                  setScreenSize(m, 80, 50);
                              },
                              "setScreenSize (80, 50): the test display has 80 x 25 cells, 80 x 50 needed", 25},
                    ErrorCase{"ScreenWidth",
                              [](Platform::Machine& m) {
                                  printText(m, "progress");
                                  setScreenSize(m, 40, 25);
                              },
                              "setScreenSize (40, 25)", 50},
                    ErrorCase{"Foreground",
                              [](Platform::Machine& m) {
                                  printText(m, "progress");
                                  // One past 31, the highest foreground that the attribute test
                                  // prints with.
                                  setPrintColour(m, 32, 0);
                              },
                              "setPrintColour (32, 0)", 50},
                    ErrorCase{"Background",
                              [](Platform::Machine& m) {
                                  printText(m, "progress");
                                  setPrintColour(m, 0, -1);
                              },
                              "setPrintColour (0, -1)", 50},
                    ErrorCase{"CursorRow",
                              [](Platform::Machine& m) {
                                  printText(m, "progress");
                                  moveCursor(m, 0, 1);
                              },
                              "moveCursor (0, 1)", 50},
                    ErrorCase{"CursorColumn",
                              [](Platform::Machine& m) {
                                  printText(m, "progress");
                                  moveCursor(m, 1, 81);
                              },
                              "moveCursor (1, 81)", 50},
                    ErrorCase{"ByteOffset",
                              [](Platform::Machine& m) {
                                  printText(m, "progress");
                                  // The 25-row screen has 80 * 25 * 2 = 4000 bytes, so 3999 is the
                                  // last valid offset.
                                  writeScreenByte(m, 4000, 0);
                              },
                              "writeScreenByte (4000, 0)", 50},
                    ErrorCase{"ByteValue",
                              [](Platform::Machine& m) {
                                  printText(m, "progress");
                                  writeScreenByte(m, 0, 256);
                              },
                              "writeScreenByte (0, 256)", 50},
                    ErrorCase{"MusicCommand",
                              [](Platform::Machine& m) {
                                  printText(m, "progress");
                                  // Positions in the music text count from 1 and the message shows
                                  // the command as a capital. "mb" is accepted as a command, which
                                  // leaves x at position 3.
                                  playMusic(m, "mbx");
                              },
                              "playMusic (\"mbx\"): unknown command X at position 3", 50},
                    ErrorCase{"MusicValue",
                              [](Platform::Machine& m) {
                                  printText(m, "progress");
                                  // For a value out of range the position is that of the command
                                  // letter, not of the number behind it.
                                  playMusic(m, "t300");
                              },
                              "playMusic (\"t300\"): tempo out of range 32..255 at position 1", 50},
                    ErrorCase{"Threshold",
                              [](Platform::Machine& m) {
                                  printText(m, "progress");
                                  setPlayHandler(m, 33, [&m] {});
                              },
                              "setPlayHandler (33)", 50}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// A display's reason for refusing the rows may carry what the user can do: its first line stays in the
// message, the lines after it follow the prompt, below an empty line.
TEST(ErrorPathAdvice, FollowsThePrompt) {
    Platform::HeadlessScript script;
    script.displayRows = 25;
    // Only the first line break separates message from advice; the empty line inside the advice
    // has to survive. Nothing is printed beforehand, so the message starts on row 0 here.
    script.noRowsReason = "the display is small\nMake it larger,\n\nor smaller.";
    const ProgramResult r = runOnHeadless([](Platform::Machine& m) { setScreenSize(m, 80, 50); }, script);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> expected = {"Illegal function call in setScreenSize (80, 50): the display is small",
                                               "",
                                               "Hit any key to return to system",
                                               "",
                                               "Make it larger,",
                                               "",
                                               "or smaller.",
                                               ""};
    for (std::size_t row = 0; row < expected.size(); ++row) EXPECT_EQ(r.row(int(row)), expected[row]) << row;
}

TEST(ErrorPathKey, WaitsForAFreshKey) {
    // A key already buffered does not count; the one that goes down at tick 500 ends the wait.
    static std::uint64_t endedAt = 0;
    Platform::HeadlessScript script;
    script.startKeys = {"x"};
    script.keys = {{500, "y"}};
    Platform::HeadlessDisplay display(script);
    Platform::VirtualClock clock;
    const int status = Platform::runProgram(display, clock, [](Platform::Machine& m) {
        // The destructor runs when the entry is left, also when the failing service unwinds it.
        // Reading 500 there shows that the wait for the key comes before the entry's locals are
        // destroyed. A local class may use endedAt only because that is static.
        struct AtEnd {
            Platform::Machine& machine;
            ~AtEnd() { endedAt = machine.music.now(); }
        } atEnd{m};
        setPrintColour(m, 99, 0);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(endedAt, 500u);
    EXPECT_FALSE(display.hasKeyboard());
}

// A display that makes a service fail while the error path waits for its key: the program just ends, with the
// first report on the screen and no second one.
struct FailingWhileReporting : Platform::HeadlessDisplay {
    // Not owned. The entry has to set it before its failing call, since waitUntil uses it without
    // a check.
    Platform::Machine* machine = nullptr;
    bool failed = false;
    // Without a keyboard the error path would not wait for a key, and the second failure would
    // never be set off.
    bool hasKeyboard() override { return true; }
    bool waitUntil(const std::function<bool()>& done, Platform::Clock& clock) override {
        if (!failed) {
            // Set before the failing call, so that a wait entered again from there does not fail
            // once more, and so that the test can see that the failure was reached.
            failed = true;
            setPrintColour(*machine, 64, 0);
        }
        return HeadlessDisplay::waitUntil(done, clock);
    }
};

TEST(ErrorPathKey, AFailureWhileOneIsReportedEndsTheProgram) {
    FailingWhileReporting display;
    Platform::VirtualClock clock;
    const int status = Platform::runProgram(display, clock, [&display](Platform::Machine& m) {
        display.machine = &m;
        moveCursor(m, 0, 0);
    });
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(display.failed);
    const Pc::ScreenSnapshot& end = display.finalScreen();
    // The rows are joined untrimmed, so a report is found wherever it starts, even if it runs over
    // the end of a row.
    std::string text;
    for (int row = 0; row < end.rows; ++row)
        for (int column = 0; column < 80; ++column) text += char(end.character(row, column));
    EXPECT_NE(text.find("Illegal function call in moveCursor (0, 0)"), std::string::npos);
    EXPECT_EQ(text.find("setPrintColour"), std::string::npos) << "the second failure is not reported";
}
