// The text screen's services, driven by any sequence of calls with any arguments, inside a program on the
// headless display. The first byte says whether the display has 50 rows; then each call is a byte saying
// which service and bytes for its arguments.
//
// Properties: after every call the screen (cells, rows, cursor) is what the printing rules give, as a small
// model of them works it out; whenever the screen changes, its generation does too (the platform shows the
// screen only then); a call with values in range never takes the error path, and one out of range always
// does, having changed nothing: the screen then shows the message below what was there; at the end the
// display is given back restored.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/clocks/virtual_clock.h"
#include "platform/headless/headless_display.h"
#include "platform/services.h"
#include "tests/support/headless_program.h"

using Platform::TextScreen;
using Snapshot = Pc::ScreenSnapshot;

namespace {

constexpr int Columns = TextScreen::Columns;
constexpr char NoRowsReason[] = "no room for the rows";

// The printing rules, as the services' comments give them.
struct Model {
    Snapshot screen;
    bool wrapPending = false;
    std::uint8_t attribute = TextScreen::StartAttribute;
    int windowTop = 1, windowBottom = 24;

    Model() { blank(1, Pc::MaxRows, TextScreen::StartAttribute); }

    void cell(int row, int column, std::uint8_t character, std::uint8_t attr) {
        const std::size_t at = std::size_t(2 * ((row - 1) * Columns + column - 1));
        screen.cells[at] = character;
        screen.cells[at + 1] = attr;
    }
    void blank(int first, int last, std::uint8_t attr) {
        for (int r = first; r <= last; ++r)
            for (int c = 1; c <= Columns; ++c) cell(r, c, ' ', attr);
    }
    void cursorTo(int row, int column) {
        screen.cursorRow = row;
        screen.cursorColumn = column;
        wrapPending = false;
    }
    void resize(int rows) {
        screen.rows = rows;
        blank(1, Pc::MaxRows, TextScreen::StartAttribute);
        cursorTo(1, 1);
        windowTop = 1;
        windowBottom = rows - 1;
    }
    void newRow() {
        if (screen.cursorRow < windowBottom) return cursorTo(screen.cursorRow + 1, 1);
        for (int r = windowTop; r < windowBottom; ++r)
            for (int c = 1; c <= Columns; ++c) {
                const std::size_t from = std::size_t(2 * (r * Columns + c - 1));
                cell(r, c, screen.cells[from], screen.cells[from + 1]);
            }
        blank(windowBottom, windowBottom, attribute);
        cursorTo(windowBottom, 1);
    }
    void print(std::string_view text) {
        const int left = wrapPending ? 0 : Columns - screen.cursorColumn + 1;
        if (screen.cursorColumn != 1 && int(text.size()) > left) newRow();
        for (unsigned char c : text) {
            if (wrapPending) newRow();
            cell(screen.cursorRow, screen.cursorColumn, c, attribute);
            if (screen.cursorColumn == Columns) wrapPending = true;
            else ++screen.cursorColumn;
        }
    }
    void printLine(std::string_view text) {
        print(text);
        newRow();
    }
    void clear() {
        blank(windowTop, windowBottom, attribute);
        if (windowBottom != screen.rows) blank(screen.rows, screen.rows, attribute);
        cursorTo(windowTop, 1);
    }
    void restore() {
        if (screen.rows != 25) resize(25);
        screen.cursorVisible = true;
    }
    void errorPath(const std::string& where) {
        if (screen.cursorColumn != 1) newRow();
        printLine("Illegal function call in " + where);
        printLine("");
        printLine("Hit any key to return to system");
    }
};

std::string differences(const Snapshot& got, const Snapshot& want) {
    std::string out = "rows " + std::to_string(got.rows) + "/" + std::to_string(want.rows) + ", cursor " +
                      std::to_string(got.cursorRow) + "," + std::to_string(got.cursorColumn) +
                      (got.cursorVisible ? " shown" : " hidden") + " / " + std::to_string(want.cursorRow) + "," +
                      std::to_string(want.cursorColumn) + (want.cursorVisible ? " shown" : " hidden");
    int shown = 0;
    for (std::size_t i = 0; i < got.cells.size() && shown < 5; ++i)
        if (got.cells[i] != want.cells[i]) {
            out += "; byte " + std::to_string(i) + ": " + std::to_string(got.cells[i]) + "/" +
                   std::to_string(want.cells[i]);
            ++shown;
        }
    return out;
}

std::string arguments(const char* name, int a, int b) {
    return std::string(name) + " (" + std::to_string(a) + ", " + std::to_string(b) + ")";
}

// The run's input and what the program did with it.
Fuzz::Bytes* input = nullptr;
int displayRows = 50;
Model model;
std::string expectedError;  // the error path's "where", once a call out of range has been made
bool finished = false;

void checkScreen(Platform::Machine& m, const char* after) {
    FUZZ_CHECK(m.screen.current() == model.screen,
               std::string("after ") + after + ": " + differences(m.screen.current(), model.screen));
}

// Makes one call, working out first what it must do: change the model, or take the error path.
void call(Platform::Machine& m, Fuzz::Bytes& in) {
    const std::uint8_t which = in.byte() % 10;
    switch (which) {
    case 0: selectTextMode(m); break;
    case 1: {
        static constexpr int Rows[8] = {25, 50, 25, 50, 0, 24, 51, -50};
        const std::uint8_t b = in.byte();
        const int columns = b & 0x40 ? 40 : Columns, rows = Rows[b & 7];
        if (columns != Columns || (rows != 25 && rows != 50)) {
            expectedError = arguments("setScreenSize", columns, rows);
        } else if (rows != model.screen.rows) {
            if (rows > displayRows) {
                expectedError = arguments("setScreenSize", columns, rows) + ": " + NoRowsReason;
            } else {
                model.resize(rows);
                model.screen.cursorVisible = false;
            }
        }
        setScreenSize(m, columns, rows);
        break;
    }
    case 2:
        model.windowTop = 1;
        model.windowBottom = model.screen.rows;
        model.cursorTo(1, 1);
        setFullPrintWindow(m);
        break;
    case 3: {
        const int fg = in.byte() % 36 - 2, bg = in.byte() % 20 - 2;
        if (fg < 0 || fg > 31 || bg < 0 || bg > 15) expectedError = arguments("setPrintColour", fg, bg);
        else model.attribute = std::uint8_t(128 * (fg / 16) + 16 * (bg % 8) + fg % 16);
        setPrintColour(m, fg, bg);
        break;
    }
    case 4: {
        const int row = in.byte() % 54 - 1, column = in.byte() % 84 - 1;
        const bool rowOk = (row >= model.windowTop && row <= model.windowBottom) || row == model.screen.rows;
        if (!rowOk || column < 1 || column > Columns) expectedError = arguments("moveCursor", row, column);
        else model.cursorTo(row, column);
        moveCursor(m, row, column);
        break;
    }
    case 5:
    case 6: {
        const std::string_view text = in.take(in.byte());
        if (which == 5) {
            model.print(text);
            printText(m, text);
        } else {
            model.printLine(text);
            printLine(m, text);
        }
        break;
    }
    case 7:
        model.clear();
        clearScreen(m);
        break;
    case 8: {
        const int offset = in.word() % 8020 - 10, value = in.word() % 270 - 5;
        if (offset < 0 || offset >= model.screen.rows * Columns * 2 || value < 0 || value > 255)
            expectedError = arguments("writeScreenByte", offset, value);
        else model.screen.cells[std::size_t(offset)] = std::uint8_t(value);
        writeScreenByte(m, offset, value);
        break;
    }
    case 9:
        model.restore();
        restoreDisplay(m);
        break;
    }
    FUZZ_CHECK(expectedError.empty(),
               "call " + std::to_string(which) + " did not take the error path for " + expectedError);
}

void callAll(Platform::Machine& m) {
    Fuzz::Bytes& in = *input;
    checkScreen(m, "the start");
    while (!in.empty()) {
        const Snapshot before = m.screen.current();
        const std::uint64_t generation = m.screen.generation();
        call(m, in);
        checkScreen(m, "a call");
        FUZZ_CHECK(m.screen.current() == before || m.screen.generation() != generation,
                   "the screen changed and its generation did not");
    }
    finished = true;
}

// Runs the calls; `shown` is the screen that the error path showed while it waited for its key.
int run(Snapshot& shown, Snapshot& finalScreen) {
    Platform::HeadlessScript script;
    script.displayRows = displayRows;
    script.noRowsReason = NoRowsReason;
    script.keys = {{1, "x"}};  // a key for the error path's wait, which shows the screen with the message
    Platform::HeadlessDisplay display(script);
    Platform::VirtualClock clock;
    const int status = Platform::runProgram(display, clock, callAll);
    shown = display.shows() > 0 ? display.shown() : Snapshot{};
    finalScreen = display.finalScreen();
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int errorStatus = runOnHeadless([](Platform::Machine& m) { m.illegalFunctionCall("a test"); }).status;

    Fuzz::Bytes in(data, size);
    displayRows = in.byte() & 1 ? 50 : 25;
    input = &in;
    model = Model{};
    expectedError.clear();
    finished = false;
    Snapshot shown, finalScreen;
    const int status = run(shown, finalScreen);

    if (!expectedError.empty()) {
        FUZZ_CHECK(!finished && status == errorStatus, "a call out of range went on: " + expectedError);
        model.errorPath(expectedError);
        FUZZ_CHECK(shown == model.screen,
                   "the error path's screen for " + expectedError + ": " + differences(shown, model.screen));
    } else {
        FUZZ_CHECK(finished && status == 0, "calls in range ended the program, status " + std::to_string(status));
    }
    model.restore();
    FUZZ_CHECK(finalScreen == model.screen, "the screen given back: " + differences(finalScreen, model.screen));
    return 0;
}
