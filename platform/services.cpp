// The services the demo calls: each checks what it is given, then acts on the machine's screen, music queue
// or keyboard, or waits on its display.
#include "platform/services.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"

namespace {

using Platform::Machine;
using Platform::TextScreen;

std::string arguments(std::string_view name, int a, int b) {
    return std::string(name) + " (" + std::to_string(a) + ", " + std::to_string(b) + ")";
}

}  // namespace

void selectTextMode(Machine&) {
    // The display is always colour text; nothing to switch.
}

void setScreenSize(Machine& machine, int columns, int rows) {
    if (columns != TextScreen::Columns || (rows != 25 && rows != 50)) {
        machine.illegalFunctionCall(arguments("setScreenSize", columns, rows));
    }
    if (rows == machine.screen.rows()) return;
    std::string whyNot;
    if (!machine.display.setRows(rows, whyNot)) {
        // The reason's first line goes into the message; the lines after it are what the user can do.
        const std::size_t lineEnd = std::min(whyNot.find('\n'), whyNot.size());
        machine.illegalFunctionCall(arguments("setScreenSize", columns, rows) + ": " + whyNot.substr(0, lineEnd),
                                    std::string_view(whyNot).substr(std::min(lineEnd + 1, whyNot.size())));
    }
    machine.screen.setSize(rows);
}

void setFullPrintWindow(Machine& machine) { machine.screen.setFullPrintWindow(); }

void setPrintColour(Machine& machine, int foreground, int background) {
    if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
        machine.illegalFunctionCall(arguments("setPrintColour", foreground, background));
    }
    machine.screen.setPrintAttribute(
        static_cast<std::uint8_t>(128 * (foreground / 16) + 16 * (background % 8) + foreground % 16));
}

void moveCursor(Machine& machine, int row, int column) {
    if (!machine.screen.cursorPlaceValid(row, column)) {
        machine.illegalFunctionCall(arguments("moveCursor", row, column));
    }
    machine.screen.moveCursor(row, column);
}

void printText(Machine& machine, std::string_view text) { machine.screen.printText(text); }

void printLine(Machine& machine, std::string_view text) { machine.screen.printLine(text); }

void clearScreen(Machine& machine) { machine.screen.clearScreen(); }

void writeScreenByteOutOfRange(Machine& machine, int offset, int value) {
    machine.illegalFunctionCall(arguments("writeScreenByte", offset, value));
}

void restoreDisplay(Machine& machine) { machine.screen.restoreDisplay(); }

void setPlayHandler(Machine& machine, int threshold, Platform::PlayHandler handler) {
    if (threshold < 1 || threshold > 32 || !handler) {
        machine.illegalFunctionCall("setPlayHandler (" + std::to_string(threshold) + ")");
    }
    machine.music.setHandler(threshold, std::move(handler));
}

void enablePlayEvent(Machine& machine) {
    if (!machine.music.hasHandler()) machine.illegalFunctionCall("enablePlayEvent: no handler set");
    machine.music.enableEvent();
}

void playMusic(Machine& machine, std::string_view text) {
    Platform::MusicQueue& music = machine.music;
    const Platform::ParsedMusic parsed = Platform::parseMusic(text, music.settings());
    if (!parsed.error.empty()) {
        machine.illegalFunctionCall("playMusic (\"" + std::string(text) + "\"): " + parsed.error);
    }
    music.setSettings(parsed.settings);
    std::span<const Platform::MusicQueue::Entry> left = parsed.entries;
    for (;;) {
        left = left.subspan(music.enqueue(left));
        if (left.empty()) break;
        music.setMainWaits(true);
        machine.waitFor([&music] { return !music.queueFull(); });
        music.setMainWaits(false);
    }
    if (!parsed.settings.background) {
        music.setMainWaits(true);
        machine.waitFor([&music] { return music.playerIdle(); });
        music.setMainWaits(false);
    }
}

void checkEvents(Machine& machine) { machine.music.checkEvents(); }

void waitKeyOrEvent(Machine& machine) {
    // Even when the event is already pending the display is handed the screen and takes in what input has
    // come: a machine too slow for the music must still show its frames and see its keys.
    const std::uint64_t start = machine.keyboard.keyDownCount();
    machine.waitFor(
        [&machine, start] { return machine.music.eventReady() || machine.keyboard.keyDownCount() != start; });
}

std::string readKey(Machine& machine) { return machine.keyboard.readKey(); }

void endProgram(Machine& machine) { machine.end(); }
