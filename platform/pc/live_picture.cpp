// The kept picture: the cells that changed since the last screen found and redrawn, a run at a time.
#include "platform/pc/live_picture.h"

#include <bit>
#include <span>

namespace TextPixels {

LivePicture::LivePicture(const CodePageFont& font, bool drawn)
    : font_(font), picture_(drawn ? std::make_unique<Picture>() : nullptr) {
    if (picture_) picture_->fill(0);
    for (int y = 0; y < Height; ++y) sameRows_[std::size_t(y)] = std::int16_t(y);
    // Each glyph row's bit in the 16 bits of each glyph row it is the same as.
    const auto sameGlyphRows = [](const auto& glyph, std::array<std::uint64_t, 4>& same) {
        same = {};
        for (std::size_t line = 0; line < glyph.size(); ++line)
            for (std::size_t other = 0; other < glyph.size(); ++other)
                if (glyph[line] == glyph[other]) same[line / 4] |= std::uint64_t(1) << (16 * (line % 4) + other);
    };
    for (std::size_t c = 0; c < 256; ++c) {
        sameGlyphRows(font.small[c], smallSame_[c]);
        sameGlyphRows(font.tall[c], tallSame_[c]);
    }
    changed_.reserve(std::size_t(Pc::MaxRows) * Columns / 2);
}

const std::vector<Rect>& LivePicture::update(const Pc::ScreenSnapshot& screen) {
    changed_.clear();
    const std::span<const std::uint8_t> cells(screen.cells);
    checkScreen(cells, screen.rows);
    const int lines = cellHeight(screen.rows);
    if (!valid_ || screen.rows != shown_.rows) {
        if (picture_) renderScreen(cells, screen.rows, font_, *picture_);
        changed_.push_back({0, 0, Width, Height});
        staleRows_.fill(true);
        stale_ = true;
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
                if (picture_) renderCells(cells, screen.rows, row, column, last, font_, *picture_);
                changed_.push_back({column * CellWidth, row * lines, (last - column + 1) * CellWidth, lines});
                column = last + 1;
            }
            if (!changed_.empty() && changed_.back().y == row * lines) stale_ = staleRows_[std::size_t(row)] = true;
        }
    }
    if (screen.cursorVisible && picture_)
        drawCursor(cells, screen.rows, screen.cursorRow, screen.cursorColumn, *picture_);
    shown_ = screen;
    valid_ = true;
    return changed_;
}

const std::array<std::int16_t, Height>& LivePicture::sameRows() const {
    if (stale_) {
        for (int row = 0; row < shown_.rows; ++row)
            if (staleRows_[std::size_t(row)]) findSameRows(row);
        staleRows_.fill(false);
        stale_ = false;
    }
    return sameRows_;
}

void LivePicture::findSameRows(int row) const {
    const Pc::ScreenSnapshot& screen = shown_;
    const int lines = cellHeight(screen.rows);
    const std::uint8_t* cells = screen.cells.data() + std::size_t(row) * Columns * 2;
    // The glyph rows that are the same in every cell of the row, for each of them: 16 bits a glyph row.
    std::uint64_t same[4] = {~0ull, ~0ull, ~0ull, ~0ull};
    const auto& table = lines == 8 ? smallSame_ : tallSame_;
    for (int column = 0; column < Columns; ++column)
        for (int k = 0; k < 4; ++k) same[k] &= table[cells[2 * column]][std::size_t(k)];
    // The cursor's dot rows differ from the others in its cell: each is only ever the same as itself.
    std::uint32_t cursor = 0;
    if (screen.cursorVisible && screen.cursorRow == row + 1 && screen.cursorColumn >= 1 &&
        screen.cursorColumn <= Columns)
        cursor = 3u << cursorFirstLine(lines);
    for (int line = 0; line < lines; ++line) {
        std::uint32_t equal = std::uint32_t(same[line / 4] >> (16 * (line % 4))) & 0xFFFF;
        equal = cursor >> line & 1 ? 1u << line : equal & ~cursor;
        sameRows_[std::size_t(row * lines + line)] = std::int16_t(row * lines + std::countr_zero(equal));
    }
}

}  // namespace TextPixels
