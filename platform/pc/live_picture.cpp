// The kept picture: the cells that changed since the last screen found and redrawn, a run at a time.
#include "platform/pc/live_picture.h"

#include <span>

namespace TextPixels {

LivePicture::LivePicture(const CodePageFont& font) : font_(font), picture_(std::make_unique<Picture>()) {
    picture_->fill(0);
    changed_.reserve(std::size_t(Pc::MaxRows) * Columns / 2);
}

const std::vector<Rect>& LivePicture::update(const Pc::ScreenSnapshot& screen) {
    changed_.clear();
    const std::span<const std::uint8_t> cells(screen.cells);
    const int lines = cellHeight(screen.rows);
    if (!valid_ || screen.rows != shown_.rows) {
        renderScreen(cells, screen.rows, font_, *picture_);
        changed_.push_back({0, 0, Width, Height});
    } else {
        // The cells the cursor left or came to are redrawn too: the cursor is drawn over its cell.
        const bool cursorMoved = screen.cursorVisible != shown_.cursorVisible ||
                                 (screen.cursorVisible &&
                                  (screen.cursorRow != shown_.cursorRow || screen.cursorColumn != shown_.cursorColumn));
        auto isCursor = [](const Pc::ScreenSnapshot& s, int row, int column) {
            return s.cursorVisible && s.cursorRow == row + 1 && s.cursorColumn == column + 1;
        };
        for (int row = 0; row < screen.rows; ++row) {
            const std::uint8_t* now = screen.cells.data() + row * Columns * 2;
            const std::uint8_t* was = shown_.cells.data() + row * Columns * 2;
            auto changed = [&](int column) {
                return now[2 * column] != was[2 * column] || now[2 * column + 1] != was[2 * column + 1] ||
                       (cursorMoved && (isCursor(screen, row, column) || isCursor(shown_, row, column)));
            };
            for (int column = 0; column < Columns;) {
                if (!changed(column)) {
                    ++column;
                    continue;
                }
                // A run, with single unchanged cells inside it: one rectangle is cheaper to pass on than two.
                int last = column;
                for (int next = column + 1; next < Columns && next <= last + 2; ++next)
                    if (changed(next)) last = next;
                renderCells(cells, screen.rows, row, column, last, font_, *picture_);
                changed_.push_back({column * CellWidth, row * lines, (last - column + 1) * CellWidth, lines});
                column = last + 1;
            }
        }
    }
    if (screen.cursorVisible) drawCursor(cells, screen.rows, screen.cursorRow, screen.cursorColumn, *picture_);
    shown_ = screen;
    valid_ = true;
    return changed_;
}

}  // namespace TextPixels
