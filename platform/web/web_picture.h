// The page's picture: the pixel function's dots as the canvas takes them (RGBA), kept up to date cell by
// cell as the window's picture is, and the rectangles of dots that changed with each screen: a screen that
// changed nothing is not put on the canvas again.
//
// Pure and free of Emscripten, so it is built and tested natively too.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pc/code_page_font.h"
#include "platform/pc/screen_snapshot.h"
#include "platform/pc/text_pixels.h"

namespace WebPicture {

inline constexpr int Width = TextPixels::Width;
inline constexpr int Height = TextPixels::Height;
inline constexpr std::size_t RgbaBytes = std::size_t(Width) * Height * 4;

// A rectangle of dots.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

class LivePicture {
public:
    // `font` outlives the picture.
    explicit LivePicture(const TextPixels::CodePageFont& font);

    // Brings the picture up to `screen`: redraws the cells that differ from the last screen, and the cells
    // the cursor left or came to; every cell the first time and after a change of rows. Returns the
    // rectangles of dots that were redrawn (empty: none), a run of cells on one row each, runs a cell apart
    // joined; the whole picture stays in rgba().
    const std::vector<Rect>& update(const Pc::ScreenSnapshot& screen);
    // Width x Height dots, four bytes each (red, green, blue, 255), row by row.
    const std::uint8_t* rgba() const { return rgba_.data(); }

private:
    void copyOut(const Rect& dots);

    const TextPixels::CodePageFont& font_;
    std::unique_ptr<TextPixels::Picture> picture_;
    std::vector<std::uint8_t> rgba_;
    Pc::ScreenSnapshot shown_;
    bool valid_ = false;
    std::vector<Rect> changed_;
};

}  // namespace WebPicture
