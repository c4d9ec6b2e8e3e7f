// The web page's display: the colour text screen on a canvas through the pixel function, and the page's keys.
//
// The program's main runs suspended in the page (Asyncify): a wait hands control back to the browser until the
// page's clock, a key or the start gesture resumes it. Everything runs on the page's one thread, so the page's
// callbacks (audio, timer, keys) never run while the program does; they run while it waits.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/pc/code_page_font.h"
#include "platform/pc/text_pixels.h"
#include "platform/web/web_picture.h"

namespace Platform {

class WebDisplay final : public Display {
public:
    explicit WebDisplay(TextPixels::CodePageFont font);
    ~WebDisplay() override;

    // Before the program: a 25-row screen with `line` in its middle, shown until the show starts.
    void showPrompt(std::string_view line);

    // The page is given this display's address, for the keys it sends (kebabia_key_text, kebabia_key_down).
    void start(Keyboard& keys, const MusicQueue& music) override;
    bool setRows(int rows, std::string& whyNot) override;
    void show(const Pc::ScreenSnapshot& screen) override;
    // Hands control back to the page until done() holds; each of the page's callbacks that may change it
    // (the clock's, a key's) resumes the program to ask again.
    bool waitUntil(const std::function<bool()>& done, Clock& clock) override;
    bool hasKeyboard() override { return true; }
    void wake() override;
    // The final screen stays on the canvas: the page has nothing to close. The page's keys go nowhere from
    // here on.
    void giveBack(const Pc::ScreenSnapshot& finalScreen) override;

    // The pixel function's picture of `screen` as the canvas takes it, drawn whole: 720 x 400 RGBA into
    // `rgba`. What the page's tests compare the canvas with.
    static constexpr std::size_t RgbaBytes = WebPicture::RgbaBytes;
    void draw(const Pc::ScreenSnapshot& screen, std::uint8_t* rgba);

    // The page's key, as it writes it: its DOM code and key, each ended by a zero byte.
    char* keyText() { return keyText_; }
    // The key in keyText() went down, with `modifiers` (WebKeys::Modifier bits).
    void keyDown(unsigned modifiers);

private:
    TextPixels::CodePageFont font_;
    std::unique_ptr<TextPixels::Picture> picture_;  // draw's
    WebPicture::LivePicture live_{font_};           // what the canvas shows, and what changed last
    Keyboard* keys_ = nullptr;                      // from start to giveBack
    char keyText_[128] = {};
};

}  // namespace Platform
