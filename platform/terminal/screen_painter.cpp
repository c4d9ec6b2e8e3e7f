// The diff painter: cell memory to the shortest terminal output this cost model finds.
//
// A refresh lists the changed cells, then writes them through a Stroke (the output and the pen and cursor it
// leaves) in row order, in colour order, or both from the same starting pen, keeping the shorter. Each cell
// is reached by the cheapest of the cursor moves below, or by writing again the few unchanged cells in the
// way when that is shorter. Every cost is counted in bytes, the way the output will spell it.
#include "platform/terminal/screen_painter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <span>

#include "platform/pc/code_page_437.h"
#include "platform/pc/palette.h"

namespace Terminal {

namespace {

constexpr int Columns = Pc::Columns;
using Pc::Cp437Utf8;
// Unchanged cells between two changed ones are written again only across gaps up to this long: across a
// longer one, moving forward (CSI n C, 4 bytes below 10) is shorter than the glyphs (a byte or more each).
constexpr int MaxRewrite = 4;

// Cell numbers, rows, columns and counts are ints here, as the pen's -1 for "not known" wants; where one
// sizes a string or indexes an array it is not negative, and it goes through this one conversion.
constexpr std::size_t asSize(int n) { return std::size_t(n); }

void appendNumber(std::string& out, int value) {
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

constexpr std::size_t digits(int value) { return value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : 4; }

// CSI n X, with n left out when it is 1 (the default of every relative move).
constexpr std::size_t relativeCost(int count) { return 3 + (count == 1 ? 0 : digits(count)); }

std::string rgbParameters(int prefix, std::uint32_t rgb) {
    std::string p;
    appendNumber(p, prefix);
    p += ";2;";
    appendNumber(p, int(rgb >> 16));
    p += ';';
    appendNumber(p, int((rgb >> 8) & 0xFF));
    p += ';';
    appendNumber(p, int(rgb & 0xFF));
    return p;
}

std::string indexParameters(int prefix, int index) {
    std::string p;
    appendNumber(p, prefix);
    p += ";5;";
    appendNumber(p, index);
    return p;
}

// A PC colour number, like the attribute it comes from, is unsigned: it indexes the colour tables as it is.
std::uint8_t foregroundOf(std::uint8_t attribute) { return attribute & 0x0F; }
std::uint8_t backgroundOf(std::uint8_t attribute) { return (attribute >> 4) & 0x07; }
std::uint8_t blinkOf(std::uint8_t attribute) { return attribute >> 7; }

// The ways to change the cursor's row without touching its column, and its column without touching its row.
enum class Vertical : std::uint8_t { None, LineFeeds, Down, Up, Row };
enum class Horizontal : std::uint8_t { None, Forward, Backspaces, Back, Return, ReturnForward, Column };

struct Move {
    std::size_t cost = 0;
    bool absolute = false;  // CUP; else the vertical part, then the horizontal one
    Vertical vertical = Vertical::None;
    Horizontal horizontal = Horizontal::None;
};

}  // namespace

// Output being written, and what the terminal's pen and cursor are after it.
class Stroke {
public:
    // Gives up (full() turns true) once the output is longer than `limit`.
    Stroke(const ScreenPainter& painter, const std::uint8_t* cells, const Placement& placement, ScreenPainter::Pen pen,
           std::string& out, std::size_t limit)
        : pen(pen), painter_(painter), cells_(cells), placement_(placement), out_(out), limit_(limit) {}

    bool full() const { return out_.size() > limit_; }

    std::uint8_t characterOf(int cell) const { return cells_[2 * cell]; }
    std::uint8_t attributeOf(int cell) const { return cells_[2 * cell + 1]; }
    int rowOf(int cell) const { return placement_.top + cell / Columns; }
    int columnOf(int cell) const { return placement_.left + cell % Columns; }
    const Placement& placement() const { return placement_; }

    // The bytes of the SGR that sets `attribute`'s colours over the pen `from`; 0 when it has them.
    std::size_t coloursCost(std::uint8_t attribute, const ScreenPainter::Pen& from) const {
        return colours(attribute, from, nullptr);
    }
    std::size_t coloursCost(std::uint8_t attribute) const { return coloursCost(attribute, pen); }

    // The pen after `attribute`'s colours are set.
    static void takeColours(ScreenPainter::Pen& p, std::uint8_t attribute) {
        p.foreground = foregroundOf(attribute);
        p.background = backgroundOf(attribute);
        p.blink = blinkOf(attribute);
    }

    void setColours(std::uint8_t attribute) {
        colours(attribute, pen, &out_);
        takeColours(pen, attribute);
    }

    void moveTo(int row, int column) {
        const Move m = planMove(row, column);
        if (m.absolute) {
            out_ += "\x1b[";
            if (row != 0 || column != 0) appendNumber(out_, row + 1);
            if (column != 0) {
                out_ += ';';
                appendNumber(out_, column + 1);
            }
            out_ += 'H';
        } else {
            const int rows = row - pen.row;
            switch (m.vertical) {
            case Vertical::None: break;
            case Vertical::LineFeeds: out_.append(asSize(rows), '\n'); break;
            case Vertical::Down: relative(rows, 'B'); break;
            case Vertical::Up: relative(-rows, 'A'); break;
            case Vertical::Row: absolute(row, 'd'); break;
            }
            switch (m.horizontal) {
            case Horizontal::None: break;
            case Horizontal::Forward: relative(column - pen.column, 'C'); break;
            case Horizontal::Backspaces: out_.append(asSize(pen.column - column), '\b'); break;
            case Horizontal::Back: relative(pen.column - column, 'D'); break;
            case Horizontal::Return: out_ += '\r'; break;
            case Horizontal::ReturnForward:
                out_ += '\r';
                relative(column, 'C');
                break;
            case Horizontal::Column: absolute(column, 'G'); break;
            }
        }
        pen.row = row;
        pen.column = column;
    }

    // Writes screen cell `cell` where the cursor is, in the cell's colours.
    void writeCell(int cell) {
        setColours(attributeOf(cell));
        out_.append(Cp437Utf8[characterOf(cell)].view());
        // At the last column the cursor stays put or waits to wrap, depending on the terminal: not known.
        ++pen.column;
        if (pen.column >= placement_.terminalColumns) pen.column = -1;
    }

    // How to put the cursor on screen cell `cell` the cheapest way: a move, or writing again the cells between
    // the cursor and it (from cell `from` on). With `sameColours`, only cells already in the pen's colours
    // may be written (the colour order: another pair's cells are not all written yet), and the target's
    // colours are taken to be the pen's; otherwise the cost includes setting the target's colours.
    struct Way {
        std::size_t cost = 0;
        int from = -1;  // the first cell written on the way; -1: a move
    };
    Way planReach(int cell, bool sameColours) const {
        const int row = rowOf(cell), column = columnOf(cell);
        if (pen.row == row && pen.column == column) return {};
        const std::size_t targetColours = sameColours ? 0 : coloursCost(attributeOf(cell));
        Way best{planMove(row, column).cost + targetColours, -1};
        const int gap = column - pen.column;
        if (pen.row == row && pen.column >= placement_.left && gap > 0 && gap <= MaxRewrite) {
            const int first = cell - gap;  // on the same screen row: the cursor is at or right of its start
            std::size_t rewrite = 0;
            ScreenPainter::Pen p = pen;
            for (int i = first; i < cell; ++i) {
                const std::uint8_t a = attributeOf(i);
                if (sameColours && coloursCost(a) != 0) return best;
                rewrite += coloursCost(a, p) + Cp437Utf8[characterOf(i)].length;
                takeColours(p, a);
            }
            rewrite += sameColours ? 0 : coloursCost(attributeOf(cell), p);
            if (rewrite <= best.cost) best = {rewrite, first};
        }
        return best;
    }
    void reach(int cell, const Way& way) {
        if (way.from < 0) return moveTo(rowOf(cell), columnOf(cell));
        for (int i = way.from; i < cell; ++i) writeCell(i);
    }

    ScreenPainter::Pen pen;

private:
    void relative(int count, char final) {
        out_ += "\x1b[";
        if (count != 1) appendNumber(out_, count);
        out_ += final;
    }
    void absolute(int index, char final) {
        out_ += "\x1b[";
        if (index != 0) appendNumber(out_, index + 1);
        out_ += final;
    }

    // The SGR from pen `from` to `attribute`, appended to `out` when not null; its length either way.
    std::size_t colours(std::uint8_t attribute, const ScreenPainter::Pen& from, std::string* out) const {
        const std::uint8_t fg = foregroundOf(attribute), bg = backgroundOf(attribute), blink = blinkOf(attribute);
        if (fg == from.foreground && bg == from.background && blink == from.blink) return 0;
        std::size_t length = 3;  // CSI and 'm'
        std::size_t parts = 0;
        if (out) *out += "\x1b[";
        auto add = [&](std::string_view p) {
            if (out) {
                if (parts) *out += ';';
                *out += p;
            }
            length += p.size();
            ++parts;
        };
        if (from.foreground < 0 || from.background < 0 || from.blink < 0) {
            // Unknown pen: start from a reset so that no bold, underline or the like is left from before.
            add("0");
            if (blink) add("5");
            add(painter_.foreground_[fg]);
            add(painter_.background_[bg]);
        } else {
            if (blink != from.blink) add(blink ? "5" : "25");
            if (fg != from.foreground) add(painter_.foreground_[fg]);
            if (bg != from.background) add(painter_.background_[bg]);
        }
        if (out) *out += 'm';
        return length + parts - 1;  // a semicolon between each two parts
    }

    // The shortest way from the cursor to terminal cell (row, column). Vertical moves and line feeds keep the
    // column, and a line feed cannot scroll here: the row it goes to exists. A column not known (after the
    // last column was written) is only left by an absolute move: terminals differ in what a relative one
    // does from there.
    Move planMove(int row, int column) const {
        Move best;
        best.absolute = true;
        best.cost = 3 + (row != 0 || column != 0 ? digits(row + 1) : 0) + (column != 0 ? 1 + digits(column + 1) : 0);
        if (pen.row < 0) return best;

        Move split;
        const int rows = row - pen.row;
        if (rows != 0) {
            split.vertical = Vertical::Row;
            split.cost = 3 + (row != 0 ? digits(row + 1) : 0);
            auto consider = [&](Vertical v, std::size_t cost) {
                if (cost < split.cost) {
                    split.vertical = v;
                    split.cost = cost;
                }
            };
            consider(rows > 0 ? Vertical::Down : Vertical::Up, relativeCost(std::abs(rows)));
            if (rows > 0) consider(Vertical::LineFeeds, asSize(rows));
        }
        std::size_t across = 0;
        if (column != pen.column) {
            across = 3 + (column != 0 ? digits(column + 1) : 0);
            split.horizontal = Horizontal::Column;
            auto consider = [&](Horizontal h, std::size_t cost) {
                if (cost < across) {
                    split.horizontal = h;
                    across = cost;
                }
            };
            if (column == 0) consider(Horizontal::Return, 1);
            else consider(Horizontal::ReturnForward, 1 + relativeCost(column));
            if (pen.column >= 0 && column > pen.column)
                consider(Horizontal::Forward, relativeCost(column - pen.column));
            if (pen.column >= 0 && column < pen.column) {
                consider(Horizontal::Back, relativeCost(pen.column - column));
                consider(Horizontal::Backspaces, asSize(pen.column - column));
            }
        }
        split.cost += across;
        return split.cost < best.cost ? split : best;
    }

    const ScreenPainter& painter_;
    const std::uint8_t* cells_;
    const Placement& placement_;
    std::string& out_;
    const std::size_t limit_;
};

Placement placeScreen(int terminalRows, int terminalColumns, int screenRows) {
    Placement p;
    p.terminalRows = std::max(terminalRows, 1);
    p.terminalColumns = std::max(terminalColumns, 1);
    p.top = std::max(0, (p.terminalRows - screenRows) / 2);
    p.left = std::max(0, (p.terminalColumns - Columns) / 2);
    return p;
}

ScreenPainter::ScreenPainter(ColourMode mode, PaintOrder order) : mode_(mode), order_(order) {
    // SGR 38/48 (24-bit, 256 colours); for 16 colours 30-37 or 90-97 foreground, 40-47 background.
    const auto parameters = [mode](std::uint8_t c, bool background) {
        switch (mode) {
        case ColourMode::TrueColour: return rgbParameters(background ? 48 : 38, Pc::Palette[c].packed());
        case ColourMode::Palette256: return indexParameters(background ? 48 : 38, PcColour256[c]);
        case ColourMode::Ansi16: break;
        }
        return std::to_string((background ? 40 : c & 8 ? 90 : 30) + ansiColour(c));
    };
    for (std::uint8_t c = 0; c < foreground_.size(); ++c) foreground_[c] = parameters(c, false);
    for (std::uint8_t c = 0; c < background_.size(); ++c) background_[c] = parameters(c, true);
    changed_.reserve(Pc::Columns * Pc::MaxRows);
    byColour_.reserve(Pc::Columns * Pc::MaxRows);
}

void ScreenPainter::invalidate() {
    valid_ = false;
    pen_ = Pen{};
    cursorShown_ = -1;
}

namespace {

// Cells in row order: each run pays for its colours where they differ from the cell before.
bool paintRows(Stroke& stroke, const std::vector<std::uint16_t>& changed) {
    for (const int cell : changed) {
        stroke.reach(cell, stroke.planReach(cell, false));
        stroke.writeCell(cell);
        if (stroke.full()) return false;
    }
    return true;
}

// The part of the screen that the terminal shows, in screen rows and columns from the top-left cell.
struct Visible {
    int rows = 0, columns = 0;
    bool contains(int row, int column) const { return row >= 0 && row < rows && column >= 0 && column < columns; }
};

// The changed cells grouped by attribute, and which groups are still to be painted. The groups lie one after
// the other in a buffer the painter reuses, each in row order (a counting sort keeps it).
class ColourGroups {
public:
    ColourGroups(const Stroke& stroke, const std::vector<std::uint16_t>& changed, std::vector<std::uint16_t>& buffer)
        : cells_(buffer) {
        // Each group's size; then the groups laid out one after the other, empty so far; then each cell added
        // at the end of its group.
        std::array<std::size_t, 256> sizes{};
        for (const std::uint16_t cell : changed) ++sizes[stroke.attributeOf(cell)];
        std::size_t place = 0;
        for (std::size_t attribute = 0; attribute < sizes.size(); ++attribute) {
            begin_[attribute] = end_[attribute] = place;
            place += sizes[attribute];
            if (sizes[attribute] > 0) left_[leftCount_++] = std::uint8_t(attribute);
        }
        cells_.resize(changed.size());
        for (const std::uint16_t cell : changed) cells_[end_[stroke.attributeOf(cell)]++] = cell;
    }

    bool empty() const { return leftCount_ == 0; }

    // Takes out the group to paint next: the one whose colours cost least to set over the stroke's pen, the
    // earliest on the screen among equals. Returns its attribute.
    std::uint8_t takeNext(const Stroke& stroke) {
        std::size_t pick = 0;
        std::size_t pickCost = stroke.coloursCost(left_[0]);
        for (std::size_t g = 1; g < leftCount_; ++g) {
            const std::size_t cost = stroke.coloursCost(left_[g]);
            if (cost < pickCost || (cost == pickCost && firstCellOf(left_[g]) < firstCellOf(left_[pick]))) {
                pick = g;
                pickCost = cost;
            }
        }
        const std::uint8_t attribute = left_[pick];
        left_[pick] = left_[--leftCount_];
        return attribute;
    }

    // The cells of `attribute`'s group, in row order.
    std::span<const std::uint16_t> cellsOf(std::uint8_t attribute) const {
        return std::span<const std::uint16_t>(cells_).subspan(begin_[attribute], end_[attribute] - begin_[attribute]);
    }

private:
    std::uint16_t firstCellOf(std::uint8_t attribute) const { return cells_[begin_[attribute]]; }

    std::vector<std::uint16_t>& cells_;
    std::array<std::size_t, 256> begin_{}, end_{};  // group a: cells_[begin_[a]] up to, not with, cells_[end_[a]]
    std::array<std::uint8_t, 256> left_{};          // the attributes of the groups not painted yet
    std::size_t leftCount_ = 0;
};

// The cells of the group being painted that are not written yet, a bit per cell, so that the search near the
// cursor looks only at cells that are there.
class Waiting {
public:
    void add(int cell) { rows_[rowOf(cell)][wordOf(cell)] |= bitOf(cell); }
    void remove(int cell) { rows_[rowOf(cell)][wordOf(cell)] &= ~bitOf(cell); }
    bool has(int cell) const { return rows_[rowOf(cell)][wordOf(cell)] & bitOf(cell); }
    // Bit i: column first + i of `row`, for the `count` (at most 64) columns from `first`.
    std::uint64_t columns(int row, int first, int count) const {
        const Row& r = rows_[asSize(row)];
        const std::uint64_t from = first == 0   ? r[0]
                                   : first < 64 ? r[0] >> first | r[1] << (64 - first)
                                                : r[1] >> (first - 64);
        return count >= 64 ? from : from & ((std::uint64_t{1} << count) - 1);
    }

private:
    using Row = std::array<std::uint64_t, 2>;  // columns 0 to 63, then 64 on
    static std::size_t rowOf(int cell) { return asSize(cell / Columns); }
    static std::size_t wordOf(int cell) { return asSize(cell % Columns / 64); }
    static std::uint64_t bitOf(int cell) { return std::uint64_t{1} << (cell % Columns % 64); }
    std::array<Row, Pc::MaxRows> rows_{};
};
static_assert(Columns <= 128);

// The least a move by `rows` and `columns` can cost: a line feed or a backspace a byte each, a CSI sequence
// 3 or more; writing again the cells in the way at least a byte each.
constexpr std::size_t leastCost(int rows, int columns) {
    const int vertical = rows < 0 ? 3 : std::min(rows, 3);
    const int horizontal = std::min(std::abs(columns), 3);
    return asSize(vertical + horizontal);
}

// Where the colour order looks for the next cell around the cursor: a row up, three down, four columns
// either side. Further cells cost a CSI sequence to reach, as the next cell in row order may.
constexpr int NearUp = 1, NearDown = 3, NearAcross = 4;

// Where a cell could cost less than `cost` (1 or more) to reach from the cursor's screen cell (row, column):
// the screen rows top to bottom and the `count` columns from `first`, on the visible part.
struct Neighbourhood {
    int top, bottom, first, count;
};
Neighbourhood neighbourhood(int row, int column, std::size_t cost, const Visible& visible) {
    const int reach = int(std::min<std::size_t>(cost - 1, 3));
    const int across = std::min(NearAcross, reach);
    Neighbourhood near;
    near.top = std::max(row - (reach >= 3 ? NearUp : 0), 0);
    near.bottom = std::min(row + std::min(NearDown, reach), visible.rows - 1);
    near.first = std::max(column - across, 0);
    near.count = std::min(column + across, visible.columns - 1) - near.first + 1;
    return near;
}

// The cell to write next, and the way the cursor gets there.
struct Target {
    int cell;
    Stroke::Way way;
};

// The next cell of the group: the cheapest to reach of those near the cursor and the first one left in row
// order, the earliest among equals.
Target nextCell(const Stroke& stroke, const Waiting& waiting, int firstLeft, const Visible& visible) {
    Target best{firstLeft, stroke.planReach(firstLeft, true)};
    const int row = stroke.pen.row - stroke.placement().top;  // the cursor's screen cell
    const int column = stroke.pen.column - stroke.placement().left;
    if (best.way.cost == 0 || !visible.contains(row, column)) return best;
    const Neighbourhood near = neighbourhood(row, column, best.way.cost, visible);
    for (int r = near.top; r <= near.bottom; ++r)
        for (std::uint64_t bits = waiting.columns(r, near.first, near.count); bits; bits &= bits - 1) {
            const int cell = r * Columns + near.first + std::countr_zero(bits);
            if (cell == best.cell || leastCost(r - row, cell % Columns - column) >= best.way.cost) continue;
            const Stroke::Way way = stroke.planReach(cell, true);
            if (way.cost < best.way.cost) best = {cell, way};
        }
    return best;
}

// Writes the cells of one group, whose colours the pen has; false once the stroke is full.
bool paintGroup(Stroke& stroke, std::span<const std::uint16_t> cells, Waiting& waiting, const Visible& visible) {
    for (const int cell : cells) waiting.add(cell);
    auto firstLeft = cells.begin();
    for (;;) {
        firstLeft = std::find_if(firstLeft, cells.end(), [&](int cell) { return waiting.has(cell); });
        if (firstLeft == cells.end()) return true;
        const Target next = nextCell(stroke, waiting, *firstLeft, visible);
        stroke.reach(next.cell, next.way);
        stroke.writeCell(next.cell);
        // The cells written on the way have the group's colours: those that are the group's are done too.
        const int firstWritten = next.way.from < 0 ? next.cell : next.way.from;
        for (int cell = firstWritten; cell <= next.cell; ++cell) waiting.remove(cell);
        if (stroke.full()) return false;
    }
}

// Cells grouped by attribute. The next group is the one whose colours cost least to set over the last
// (changing only the foreground is cheaper than both), the earliest on the screen among equals. Within a
// group the next cell is the cheapest to reach of those near the cursor and the first one left in row order,
// the earliest among equals: the plasma's and the tunnel's colour bands are thin diagonal lines, which this
// follows with line feeds and backspaces where row order would jump across the screen.
bool paintColours(Stroke& stroke, const std::vector<std::uint16_t>& changed, const Visible& visible,
                  std::vector<std::uint16_t>& buffer) {
    ColourGroups groups(stroke, changed, buffer);
    Waiting waiting;
    while (!groups.empty()) {
        const std::uint8_t attribute = groups.takeNext(stroke);
        stroke.setColours(attribute);
        if (!paintGroup(stroke, groups.cellsOf(attribute), waiting, visible)) return false;
    }
    return true;
}

}  // namespace

std::size_t ScreenPainter::refresh(const Pc::ScreenSnapshot& screen, const Placement& placement, std::string& out) {
    const std::size_t start = out.size();
    out += "\x1b[?2026h";
    const std::size_t bodyStart = out.size();

    const bool full = !valid_ || screen.rows != shownRows_ || !(placement == shownPlacement_);
    if (full) {
        out += "\x1b[0m\x1b[2J";
        pen_.foreground = pen_.background = pen_.blink = -1;
    }
    shownPlacement_ = placement;

    const std::uint8_t* now = screen.cells.data();
    const std::uint8_t* was = shown_.data();
    const int rows = std::min(screen.rows, placement.terminalRows - placement.top);
    const int columns = std::min(Columns, placement.terminalColumns - placement.left);
    // Without a branch per cell: about half the plasma's cells change, in no pattern a predictor could learn.
    changed_.resize(Columns * Pc::MaxRows);
    std::size_t count = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int n = r * Columns + c;
            changed_[count] = std::uint16_t(n);
            count += full | (now[2 * n] != was[2 * n]) | (now[2 * n + 1] != was[2 * n + 1]);
        }
    changed_.resize(count);

    // The cursor's place at the end, when it shows and is on the terminal.
    const int cursorRow = placement.top + screen.cursorRow - 1;
    const int cursorColumn = placement.left + screen.cursorColumn - 1;
    const bool placeCursor =
        screen.cursorVisible && cursorRow < placement.terminalRows && cursorColumn < placement.terminalColumns;
    // Paints in `order` into `into`, giving up once it is longer than `limit`; the pen it leaves, or none.
    const Pen before = pen_;
    auto paint = [&](PaintOrder order, std::string& into, std::size_t limit) -> std::optional<Pen> {
        into.clear();
        Stroke stroke(*this, now, placement, before, into, limit);
        const bool done = order == PaintOrder::Rows ? paintRows(stroke, changed_)
                                                    : paintColours(stroke, changed_, {rows, columns}, byColour_);
        if (!done) return std::nullopt;
        if (placeCursor) stroke.moveTo(cursorRow, cursorColumn);
        if (into.size() > limit) return std::nullopt;
        return stroke.pen;
    };
    // The order that won last time will likely win again: it goes first, and the other stops as soon as it is
    // no shorter.
    const PaintOrder first = order_ == PaintOrder::Cheaper ? lastOrder_ : order_;
    pen_ = *paint(first, best_, ~std::size_t{0});
    lastOrder_ = first;
    if (order_ == PaintOrder::Cheaper && !best_.empty()) {
        const PaintOrder other = first == PaintOrder::Rows ? PaintOrder::Colours : PaintOrder::Rows;
        if (const auto pen = paint(other, trial_, best_.size() - 1)) {
            pen_ = *pen;
            lastOrder_ = other;
            best_.swap(trial_);
        }
    }
    out += best_;

    shown_ = screen.cells;
    shownRows_ = screen.rows;
    valid_ = true;

    if (screen.cursorVisible) {
        if (cursorShown_ != 1) out += "\x1b[?25h";
        cursorShown_ = 1;
    } else if (cursorShown_ != 0) {
        out += "\x1b[?25l";
        cursorShown_ = 0;
    }

    if (out.size() == bodyStart) {
        out.resize(start);
        return 0;
    }
    out += "\x1b[?2026l";
    return out.size() - start;
}

}  // namespace Terminal
