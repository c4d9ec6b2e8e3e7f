// Screens for the tests of the kept picture and of the displays that show it: the demo's frames, a text
// screen with the cursor showing, made-up cells; and the built-in font they are drawn with.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/pc/code_page_font.h"
#include "platform/pc/screen_snapshot.h"
#include "tests/support/demo_run.h"

namespace PictureScreens {

inline const TextPixels::CodePageFont& font() {
    static const TextPixels::CodePageFont f = TextPixels::builtInCodePageFont();
    return f;
}

// Frame k (0..1023) of a whole show, 50 rows, no cursor.
inline Pc::ScreenSnapshot frame(std::size_t k) {
    static const DemoRun run = runDemo();
    Pc::ScreenSnapshot s;
    s.cells = run.frames.at(k).cells;
    s.rows = 50;
    s.cursorVisible = false;
    return s;
}

// Text on blue with the cursor showing, 25 rows: the farewell's kind of screen.
inline Pc::ScreenSnapshot textScreen(int cursorRow, int cursorColumn) {
    Pc::ScreenSnapshot s;
    for (std::size_t n = 0; n < s.cells.size(); n += 2) s.cells[n] = ' ', s.cells[n + 1] = 0x1F;
    const std::string text = "kux \x01 \xC4\xC4\xC4 \xB0\xB1\xB2\xDB";
    for (std::size_t i = 0; i < text.size(); ++i) s.cells[2 * (80 + i)] = std::uint8_t(text[i]);
    s.rows = 25;
    s.cursorRow = cursorRow;
    s.cursorColumn = cursorColumn;
    return s;
}

// Every cell a random character and attribute, 50 rows.
inline Pc::ScreenSnapshot randomScreen(unsigned seed) {
    std::mt19937 random(seed);
    Pc::ScreenSnapshot s;
    for (auto& byte : s.cells) byte = std::uint8_t(random());
    s.rows = 50;
    s.cursorVisible = false;
    return s;
}

// Each over the one before, for a picture kept up to date: the demo's frames of every part, made-up screens,
// the cursor moving, showing and hiding, the rows changing.
inline std::vector<Pc::ScreenSnapshot> sequence() {
    Pc::ScreenSnapshot cursorHidden = textScreen(2, 7);
    cursorHidden.cursorVisible = false;
    return {
        frame(99),    frame(100),         frame(101),      frame(300),       frame(301),       frame(700),
        frame(701),   randomScreen(1),    randomScreen(2), textScreen(2, 7), textScreen(2, 8), textScreen(3, 1),
        cursorHidden, textScreen(25, 80), frame(900),      frame(901),
    };
}

}  // namespace PictureScreens
