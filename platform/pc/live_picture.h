// The pixel function's picture kept up to date cell by cell: each display that shows the picture (the window,
// the web page) redraws only the cells that changed, and learns which rectangles of dots those were.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pc/code_page_font.h"
#include "platform/pc/screen_snapshot.h"
#include "platform/pc/text_pixels.h"

namespace TextPixels {

// A rectangle of dots of the picture (the window's scaler uses it for pixels of its area too).
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// The pixel function's picture of the last screen given, redrawn only where that screen changed.
class LivePicture {
public:
    // `font` outlives the picture. Without `drawn`, no picture is kept: update() still tells what changed and
    // sameRows() which rows repeat, for a display that draws the rows it needs from the screen itself
    // (TextPixels::renderSnapshotRow of screen()).
    explicit LivePicture(const CodePageFont& font, bool drawn = true);

    // Brings the picture up to `screen`: redraws the cells that differ from the last screen, and the cells
    // the cursor left or came to; every cell the first time and after a change of rows. Returns the rectangles
    // of dots that were redrawn (empty: none): a run of cells on one row each, runs a cell apart joined.
    const std::vector<Rect>& update(const Pc::ScreenSnapshot& screen);
    const Picture& picture() const { return *picture_; }  // only when drawn
    // The last screen given.
    const Pc::ScreenSnapshot& screen() const { return shown_; }
    // For each dot row of the picture, the first dot row of its row of cells whose dots are all the same as
    // its own (itself where none is): the shade glyphs repeat every other dot row, and a display that
    // scales the picture samples each such row once. Told from the cells' glyph rows, not from the dots.
    // Worked out when first asked for after a change, for the rows of cells redrawn.
    const std::array<std::int16_t, Height>& sameRows() const;

private:
    void findSameRows(int row) const;

    const CodePageFont& font_;
    std::unique_ptr<Picture> picture_;
    Pc::ScreenSnapshot shown_;
    bool valid_ = false;
    std::vector<Rect> changed_;
    mutable std::array<std::int16_t, Height> sameRows_{};
    mutable std::array<bool, Pc::MaxRows> staleRows_{};  // rows of cells whose sameRows_ are not worked out
    mutable bool stale_ = false;
    // For each character, for each of its glyph rows (16 bits each, four to a word), the glyph rows that are
    // the same as it, as bits: in the 8-line font and in the 16-line one.
    std::array<std::array<std::uint64_t, 4>, 256> smallSame_{}, tallSame_{};
};

}  // namespace TextPixels
