// The canvas display: pictures handed to the page, waits that give the browser its thread back, keys.
//
// The page (kebabia_page.js) gives the module kebabiaPresent(pointer, changed), which puts a 720 x 400 RGBA
// picture from the program's memory on the canvas (`changed`: it differs from the one before), and calls the
// exports below for keys.
#include "platform/web/web_display.h"

#include <emscripten.h>

#include <cstring>
#include <new>

#include "platform/keyboard.h"
#include "platform/pc/code_page_font.h"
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
EM_JS(void, kebabia_page_present, (const std::uint8_t* rgba, int changed), {
    Module.kebabiaPresent(rgba, changed !== 0);
});
// The display that takes the page's keys, or none.
EM_JS(void, kebabia_page_display, (void* display), { Module.kebabiaDisplay = display; });
// clang-format on

namespace Platform {

WebDisplay::WebDisplay(TextPixels::CodePageFont font)
    : font_(std::move(font)), picture_(std::make_unique<TextPixels::Picture>()) {}

WebDisplay::~WebDisplay() {
    if (keys_) kebabia_page_display(nullptr);
}

void WebDisplay::showPrompt(std::string_view line) {
    Pc::ScreenSnapshot screen;
    screen.rows = 25;
    screen.cursorVisible = false;
    for (std::size_t i = 0; i < screen.cells.size(); i += 2) {
        screen.cells[i] = ' ';
        screen.cells[i + 1] = 0x07;
    }
    const std::size_t length = std::min<std::size_t>(line.size(), Pc::Columns);
    const std::size_t at = (12 * Pc::Columns + (Pc::Columns - length) / 2) * 2;
    for (std::size_t i = 0; i < length; ++i) screen.cells[at + 2 * i] = std::uint8_t(line[i]);
    show(screen);
}

void WebDisplay::start(Keyboard& keys, const MusicQueue&) {
    keys_ = &keys;
    kebabia_page_display(this);
}

bool WebDisplay::setRows(int rows, std::string& whyNot) {
    if (rows == 25 || rows == 50) return true;
    whyNot = "the page shows 25 or 50 rows, not " + std::to_string(rows);
    return false;
}

void WebDisplay::draw(const Pc::ScreenSnapshot& screen, std::uint8_t* rgba) {
    TextPixels::renderSnapshot(screen, font_, *picture_);
    const std::uint8_t* in = picture_->data();
    for (std::size_t i = 0; i < RgbaBytes; i += 4, in += 3) {
        std::memcpy(rgba + i, in, 3);
        rgba[i + 3] = 0xFF;
    }
}

void WebDisplay::show(const Pc::ScreenSnapshot& screen) {
    const bool changed = !live_.update(screen).empty();
    kebabia_page_present(live_.rgba(), changed ? 1 : 0);
}

bool WebDisplay::waitUntil(const std::function<bool()>& done, Clock&) {
    // Nothing can change done() between its check and the wait: the page's callbacks only run once the
    // program has handed the thread back.
    while (!done()) kebabia_page_wait();
    return true;
}

void WebDisplay::wake() { kebabia_page_wake(); }

void WebDisplay::giveBack(const Pc::ScreenSnapshot& finalScreen) {
    show(finalScreen);
    keys_ = nullptr;
    kebabia_page_display(nullptr);
}

void WebDisplay::keyDown(unsigned modifiers) {
    if (!keys_) return;
    keyText_[sizeof keyText_ - 1] = 0;
    const std::string_view code(keyText_);
    const char* key = keyText_ + code.size() + 1;
    const std::string_view typed(key < keyText_ + sizeof keyText_ ? key : "");
    keys_->keyDown(WebKeys::pcKey(code, typed, modifiers));
    kebabia_page_wake();
}

// What the page's tests draw with: the pixel function, its font, and room for one screen's cells. Made once
// by the page and kept by it, so that it draws with the same font after the program has ended too.
struct PictureMaker {
    WebDisplay display;
    Pc::CellMemory cells{};
    std::vector<std::uint8_t> picture = std::vector<std::uint8_t>(WebDisplay::RgbaBytes);
};

}  // namespace Platform

namespace {

// The picture as the page shows it: one for the page, made at its first size.
struct Area {
    WebPicture::ScaledPicture scaled;
    std::vector<std::uint8_t> input = std::vector<std::uint8_t>(WebPicture::RgbaBytes);
};
Area* area = nullptr;

}  // namespace

// ---- Called by the page, while the program waits. None of them waits itself: a wait from here would lose
// the program's own suspended state.

extern "C" {

// Where the page writes a key for the display it was given.
EMSCRIPTEN_KEEPALIVE char* kebabia_key_text(Platform::WebDisplay* display) { return display->keyText(); }

// A key went down: its code and key are in kebabia_key_text(); `modifiers` are WebKeys::Modifier bits.
EMSCRIPTEN_KEEPALIVE void kebabia_key_down(Platform::WebDisplay* display, unsigned modifiers) {
    display->keyDown(modifiers);
}

// For tests of the page: a maker of the pixel function's pictures, or null when the fonts cannot be read
// (the program has said so already).
EMSCRIPTEN_KEEPALIVE Platform::PictureMaker* kebabia_picture_maker() {
    try {
        return new Platform::PictureMaker{Platform::WebDisplay(TextPixels::builtInCodePageFont())};
    } catch (const TextPixels::FontError&) {
        return nullptr;
    }
}

// The page's picture is to fill an area of `width` x `height` dots: the area's dots, RGBA, row by row (null
// when there is no memory for them; the page says so).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* kebabia_area_resize(int width, int height) {
    try {
        if (!area) area = new Area;
        area->scaled.resize(width, height);
        return area->scaled.rgba();
    } catch (const std::bad_alloc&) {
        delete area;
        area = nullptr;
        return nullptr;
    }
}

// Room for a picture that the page kept (one that waited for its sound), for kebabia_area_update.
EMSCRIPTEN_KEEPALIVE std::uint8_t* kebabia_area_input() { return area ? area->input.data() : nullptr; }

// Brings the area up to the picture at `picture` (720 x 400 RGBA): returns the rows of the area that changed,
// the first times 65536 plus the one after the last; 0 for none.
EMSCRIPTEN_KEEPALIVE int kebabia_area_update(const std::uint8_t* picture) {
    if (!area || !picture) return 0;
    const WebPicture::ScaledPicture::Rows rows = area->scaled.update(picture);
    return rows.empty() ? 0 : rows.first * 65536 + rows.last;
}

// Room for one screen's cells, for kebabia_picture_of.
EMSCRIPTEN_KEEPALIVE std::uint8_t* kebabia_picture_cells(Platform::PictureMaker* maker) { return maker->cells.data(); }

// The pixel function's picture of `rows` x 80 cells in the maker's cells (with the cursor at 1-based
// `cursorRow`, `cursorColumn` when both are positive), as the canvas would get it.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* kebabia_picture_of(Platform::PictureMaker* maker, int rows, int cursorRow,
                                                            int cursorColumn) {
    if (rows != 25 && rows != 50) return nullptr;
    Pc::ScreenSnapshot screen;
    screen.rows = rows;
    std::memcpy(screen.cells.data(), maker->cells.data(), std::size_t(rows) * Pc::Columns * 2);
    screen.cursorVisible = cursorRow > 0 && cursorColumn > 0;
    screen.cursorRow = cursorRow;
    screen.cursorColumn = cursorColumn;
    maker->display.draw(screen, maker->picture.data());
    return maker->picture.data();
}

}  // extern "C"
