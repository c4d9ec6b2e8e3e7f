// The canvas display: pictures handed to the page, waits that give the browser its thread back, keys.
//
// The page (kebabia_page.js) gives the module kebabiaPresent(pointer), which puts a 720 x 400 RGBA picture
// from the program's memory on the canvas, and calls the exports below for keys.
#include "platform/web/web_display.h"

#include <emscripten.h>

#include <cstring>

#include "platform/keyboard.h"
#include "platform/web/embedded_fonts.h"
#include "platform/web/web_keys.h"

// The page's side. A wait parks a resolver where wake finds it; the promise is never rejected, since the
// suspended program would then never resume.
// clang-format off
EM_ASYNC_JS(void, kebabia_page_wait, (), { await new Promise(resolve => { Module.kebabiaResume = resolve; }); });
EM_JS(void, kebabia_page_wake, (), {
    const resume = Module.kebabiaResume;
    if (resume) {
        Module.kebabiaResume = null;
        resume();
    }
});
EM_JS(void, kebabia_page_present, (const std::uint8_t* rgba), { Module.kebabiaPresent(rgba); });
// clang-format on

namespace Platform {
namespace {

// Where the page writes a key's DOM code and key, each ended by a zero byte.
char keyText[128];

}  // namespace

WebDisplay::WebDisplay(TextPixels::CodePageFont font)
    : font_(std::move(font)), picture_(std::make_unique<TextPixels::Picture>()), rgba_(RgbaBytes) {}

WebDisplay::~WebDisplay() = default;

void WebDisplay::showPrompt(std::string_view line) {
    TextScreen::Snapshot screen;
    screen.rows = 25;
    screen.cursorVisible = false;
    for (std::size_t i = 0; i < screen.cells.size(); i += 2) {
        screen.cells[i] = ' ';
        screen.cells[i + 1] = 0x07;
    }
    const std::size_t length = std::min<std::size_t>(line.size(), TextScreen::Columns);
    const std::size_t at = (12 * TextScreen::Columns + (TextScreen::Columns - length) / 2) * 2;
    for (std::size_t i = 0; i < length; ++i) screen.cells[at + 2 * i] = std::uint8_t(line[i]);
    show(screen);
}

bool WebDisplay::setRows(int rows, std::string& whyNot) {
    if (rows == 25 || rows == 50) return true;
    whyNot = "the page shows 25 or 50 rows, not " + std::to_string(rows);
    return false;
}

void WebDisplay::draw(const TextScreen::Snapshot& screen, std::uint8_t* rgba) {
    TextPixels::renderSnapshot(screen, font_, *picture_);
    const std::uint8_t* in = picture_->data();
    for (std::size_t i = 0; i < RgbaBytes; i += 4, in += 3) {
        std::memcpy(rgba + i, in, 3);
        rgba[i + 3] = 0xFF;
    }
}

void WebDisplay::show(const TextScreen::Snapshot& screen) {
    draw(screen, rgba_.data());
    kebabia_page_present(rgba_.data());
}

bool WebDisplay::waitUntil(const std::function<bool()>& done, Clock&) {
    // Nothing can change done() between its check and the wait: the page's callbacks only run once the
    // program has handed the thread back.
    while (!done()) kebabia_page_wait();
    return true;
}

void WebDisplay::wake() { kebabia_page_wake(); }

void WebDisplay::giveBack(const TextScreen::Snapshot& finalScreen) { show(finalScreen); }

}  // namespace Platform

// ---- Called by the page, while the program waits. None of them waits itself: a wait from here would lose
// the program's own suspended state.

extern "C" {

EMSCRIPTEN_KEEPALIVE char* kebabia_key_text() { return Platform::keyText; }

// A key went down: its code and key are in kebabia_key_text(); `modifiers` are WebKeys::Modifier bits.
EMSCRIPTEN_KEEPALIVE void kebabia_key_down(unsigned modifiers) {
    using Platform::keyText;
    keyText[sizeof keyText - 1] = 0;
    const std::string_view code(keyText);
    const char* key = keyText + code.size() + 1;
    const std::string_view typed(key < keyText + sizeof keyText ? key : "");
    Keyboard::keyDown(WebKeys::pcKey(code, typed, modifiers));
    kebabia_page_wake();
}

// Room for one screen's cells, for kebabia_picture_of.
EMSCRIPTEN_KEEPALIVE std::uint8_t* kebabia_cells_buffer() {
    static TextScreen::CellMemory cells;
    return cells.data();
}

// For tests of the page: the pixel function's picture of `rows` x 80 cells at `cells` (with the cursor at
// 1-based `cursorRow`, `cursorColumn` when both are positive), as the canvas would get it.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* kebabia_picture_of(const std::uint8_t* cells, int rows, int cursorRow,
                                                            int cursorColumn) {
    // A display of its own, so that it draws with the same font after the program has ended too.
    static std::unique_ptr<Platform::WebDisplay> display;
    static std::vector<std::uint8_t> picture(Platform::WebDisplay::RgbaBytes);
    if (rows != 25 && rows != 50) return nullptr;
    try {
        if (!display) display = std::make_unique<Platform::WebDisplay>(WebFonts::codePageFont());
    } catch (const TextPixels::FontError&) {
        return nullptr;  // the program has said so already
    }
    TextScreen::Snapshot screen;
    screen.rows = rows;
    std::memcpy(screen.cells.data(), cells, std::size_t(rows) * TextScreen::Columns * 2);
    screen.cursorVisible = cursorRow > 0 && cursorColumn > 0;
    screen.cursorRow = cursorRow;
    screen.cursorColumn = cursorColumn;
    display->draw(screen, picture.data());
    return picture.data();
}

}  // extern "C"
