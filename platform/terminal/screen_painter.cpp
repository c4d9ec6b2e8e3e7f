// The diff painter: cell memory to the shortest terminal output this cost model finds.
//
// A refresh lists the cells whose look changed, then writes them through a Stroke (the output and the pen and
// cursor it leaves) in row order, in colour order, or both from the same starting pen, keeping the shorter.
// Each cell is reached by the cheapest of the cursor moves below, or by writing again the few unchanged cells
// in the way when that is shorter. Every cost is counted in bytes, the way the output will spell it; a run
// of one glyph in one pen is then written with REP where the terminal repeats it and that is shorter.
#include "platform/terminal/screen_painter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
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
// Refreshes that paint in one order alone after the other order lost.
constexpr int SkipsAfterALoss = 7;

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

// A cell's look: its character and attribute, or, for a cell that shows only its background, that background
// alone, whatever its character, foreground and blink. Character 0 always shows only its background, so
// the looks of the others are 0x100 or more, and a blank look is its background's number.
using Look = std::uint16_t;
Look lookOf(std::uint8_t character, std::uint8_t attribute) {
    return Pc::showsOnlyBackground(character, attribute) ? Look(backgroundOf(attribute))
                                                         : Look(character << 8 | attribute);
}
constexpr bool blank(Look look) { return look < 0x100; }
static_assert(Pc::showsOnlyBackground(0, 0x0F) && Pc::showsOnlyBackground(0, 0xF0));
// The colours a look needs: its attribute, or for a blank look BlankColours and the background.
constexpr std::uint16_t BlankColours = 0x100;
constexpr std::size_t ColourKeys = 256 + 8;
std::uint16_t coloursOf(Look look) {
    return blank(look) ? std::uint16_t(BlankColours | look) : std::uint16_t(look & 0xFF);
}

// The ways to change the cursor's row without touching its column, and its column without touching its row.
enum class Vertical : std::uint8_t { None, LineFeeds, Down, Up, ReverseIndex, Row };
enum class Horizontal : std::uint8_t { None, Forward, Tabs, Backspaces, Back, Return, ReturnForward, Column };
// Tabs across this many columns at most: from 4 on, CSI n C is no longer.
constexpr int MaxTabs = 3;

struct Move {
    std::size_t cost = 0;
    bool absolute = false;  // CUP; else the vertical part, then the horizontal one
    Vertical vertical = Vertical::None;
    Horizontal horizontal = Horizontal::None;
};

// The bytes a stroke writes, a few at a time, put straight into room made ahead in a string that is never cut
// (the string's own appends check and copy for each one, and cutting it would have the room filled again).
class Output {
public:
    // Writes over `buffer` from its start.
    explicit Output(std::string& buffer) : buffer_(buffer), data_(buffer.data()), room_(buffer.size()) {}

    std::size_t size() const { return used_; }
    void put(char c) {
        makeRoom(1);
        data_[used_++] = c;
    }
    void put(std::string_view bytes) {
        makeRoom(bytes.size());
        std::memcpy(data_ + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    void put(std::size_t count, char c) {
        makeRoom(count);
        for (std::size_t i = 0; i < count; ++i) data_[used_++] = c;  // a few at most: no call to memset
    }
    // A glyph is copied whole, its length byte and all, and only its own bytes kept: one copy of a fixed size.
    void put(const Pc::Utf8Glyph& glyph) {
        makeRoom(sizeof glyph);
        std::memcpy(data_ + used_, &glyph, sizeof glyph);
        used_ += glyph.length;
    }
    void putNumber(int value) {
        makeRoom(MaxNumber);
        char* const at = data_ + used_;
        used_ += std::size_t(std::to_chars(at, at + MaxNumber, value).ptr - at);
    }

private:
    static constexpr std::size_t MaxNumber = 11;
    void makeRoom(std::size_t bytes) {
        if (room_ - used_ < bytes) grow(bytes);
    }
    [[gnu::noinline]] void grow(std::size_t bytes) {
        buffer_.resize(std::max(2 * room_, used_ + bytes + 4096));
        data_ = buffer_.data();
        room_ = buffer_.size();
    }
    std::string& buffer_;
    char* data_;
    std::size_t room_;
    std::size_t used_ = 0;
};

// For each set of eight flags (bit i for the i-th), the places of the set ones in order, then zeros; and how
// many are set.
constexpr std::array<std::array<std::uint16_t, 8>, 256> ChangedOffsets = [] {
    std::array<std::array<std::uint16_t, 8>, 256> table{};
    for (std::size_t bits = 0; bits < table.size(); ++bits) {
        std::size_t n = 0;
        for (std::uint16_t i = 0; i < 8; ++i)
            if (bits >> i & 1) table[bits][n++] = i;
    }
    return table;
}();
constexpr std::array<std::uint8_t, 256> ChangedCount = [] {
    std::array<std::uint8_t, 256> count{};
    for (std::size_t bits = 0; bits < count.size(); ++bits) count[bits] = std::uint8_t(std::popcount(bits));
    return count;
}();

// A glyph's bytes and length as one number: two glyphs show the same when their numbers are equal.
std::uint32_t glyphKey(const Pc::Utf8Glyph& glyph) {
    std::uint32_t bytes = 0;
    static_assert(sizeof glyph.bytes <= 3);
    std::memcpy(&bytes, glyph.bytes.data(), sizeof glyph.bytes);
    bytes &= (std::uint32_t{1} << (8 * glyph.length)) - 1;
    return bytes | std::uint32_t(glyph.length) << 24;
}
// Each character's glyphKey, worked out once.
const std::array<std::uint32_t, 256>& glyphKeys() {
    static const std::array<std::uint32_t, 256> keys = [] {
        std::array<std::uint32_t, 256> k{};
        for (std::size_t c = 0; c < k.size(); ++c) k[c] = glyphKey(Pc::Cp437Utf8[c]);
        return k;
    }();
    return keys;
}
constexpr Pc::Utf8Glyph SpaceGlyph{{' ', 0, 0}, 1};

}  // namespace

// Output being written, and what the terminal's pen and cursor are after it.
class Stroke {
public:
    // Writes over `out` from its start (Output); gives up (full() turns true) once the output is longer than
    // `limit`.
    Stroke(const ScreenPainter& painter, const Look* looks, const Placement& placement,
           ScreenPainter::Pen pen, std::string& out, std::size_t limit)
        : pen(pen), painter_(painter), looks_(looks), placement_(placement), out_(out), limit_(limit),
          glyphKeys_(glyphKeys()), spaceKey_(glyphKey(SpaceGlyph)) {}

    bool full() const { return out_.size() + asSize(run_) > limit_; }

    Look lookOf(int cell) const { return looks_[cell]; }
    std::uint16_t coloursOfCell(int cell) const { return coloursOf(looks_[cell]); }
    int rowOf(int cell) const { return placement_.top + int(asSize(cell) / Columns); }
    int columnOf(int cell) const { return placement_.left + int(asSize(cell) % Columns); }
    const Placement& placement() const { return placement_; }

    // The bytes of the SGR that sets colours `key` (coloursOf) over the pen `from`; 0 when it has them.
    std::size_t coloursCost(std::uint16_t key, const ScreenPainter::Pen& from) const {
        const ScreenPainter::Pen to = penAfter(key, from);
        if (to.foreground == from.foreground && to.background == from.background && to.blink == from.blink) return 0;
        const std::size_t foreground = painter_.foreground_[asSize(to.foreground)].size();
        const std::size_t background = painter_.background_[asSize(to.background)].size();
        // CSI and 'm', the parameters, a semicolon between each two: as colours() spells them.
        if (from.foreground < 0 || from.background < 0 || from.blink < 0)
            return 3 + 1 + (to.blink ? 2 : 0) + 1 + foreground + 1 + background;
        std::size_t length = 2, parts = 0;
        if (to.blink != from.blink) length += to.blink ? 1 : 2, ++parts;
        if (to.foreground != from.foreground) length += foreground, ++parts;
        if (to.background != from.background) length += background, ++parts;
        return length + parts;
    }
    std::size_t coloursCost(std::uint16_t key) const { return key == settled_ ? 0 : coloursCost(key, pen); }

    // The pen once colours `key` are set over `from`. A blank look needs only its background; over a pen not
    // known, every colour is set, the foreground to the background's.
    static ScreenPainter::Pen penAfter(std::uint16_t key, const ScreenPainter::Pen& from) {
        ScreenPainter::Pen p = from;
        if (key & BlankColours) {
            const int background = key & 7;
            if (from.foreground < 0 || from.background < 0 || from.blink < 0) p.foreground = background, p.blink = 0;
            p.background = background;
        } else {
            const std::uint8_t attribute = std::uint8_t(key);
            p.foreground = foregroundOf(attribute);
            p.background = backgroundOf(attribute);
            p.blink = blinkOf(attribute);
        }
        return p;
    }

    void setColours(std::uint16_t key) {
        if (key == settled_) return;
        const ScreenPainter::Pen to = penAfter(key, pen);
        settled_ = key;
        if (to.foreground == pen.foreground && to.background == pen.background && to.blink == pen.blink) return;
        endRun();
        colours(to, pen);
        pen = to;
    }

    void moveTo(int row, int column) {
        if (pen.row == row && pen.column == column) return;
        move(planMove(row, column), row, column);
    }
    // Makes move `m` (planMove's to row, column).
    void move(const Move& m, int row, int column) {
        endRun();
        if (m.absolute) {
            out_.put("\x1b[");
            if (row != 0 || column != 0) out_.putNumber(row + 1);
            if (column != 0) {
                out_.put(';');
                out_.putNumber(column + 1);
            }
            out_.put('H');
        } else {
            const int rows = row - pen.row;
            switch (m.vertical) {
            case Vertical::None: break;
            case Vertical::LineFeeds: out_.put(asSize(rows), '\n'); break;
            case Vertical::Down: relative(rows, 'B'); break;
            case Vertical::Up: relative(-rows, 'A'); break;
            case Vertical::ReverseIndex: out_.put("\x1bM"); break;
            case Vertical::Row: absolute(row, 'd'); break;
            }
            switch (m.horizontal) {
            case Horizontal::None: break;
            case Horizontal::Forward: relative(column - pen.column, 'C'); break;
            case Horizontal::Tabs: out_.put(asSize(column - pen.column), '\t'); break;
            case Horizontal::Backspaces: out_.put(asSize(pen.column - column), '\b'); break;
            case Horizontal::Back: relative(pen.column - column, 'D'); break;
            case Horizontal::Return: out_.put('\r'); break;
            case Horizontal::ReturnForward:
                out_.put('\r');
                relative(column, 'C');
                break;
            case Horizontal::Column: absolute(column, 'G'); break;
            }
        }
        pen.row = row;
        pen.column = column;
    }

    // Writes screen cell `cell` where the cursor is, in the cell's colours: a blank look as a space.
    void writeCell(int cell) {
        const Look look = looks_[cell];
        setColours(coloursOf(look));
        const Pc::Utf8Glyph& glyph = blank(look) ? SpaceGlyph : Cp437Utf8[look >> 8];
        const std::uint32_t key = blank(look) ? spaceKey_ : glyphKeys_[look >> 8];
        if (repeatable_ && key == lastGlyphKey_ && repeats(glyph)) {
            ++run_;
        } else {
            endRun();
            out_.put(glyph);
            lastGlyph_ = &glyph;
            lastGlyphKey_ = key;
            repeatable_ = true;
        }
        // At the last column the cursor stays put or waits to wrap, depending on the terminal: not known.
        ++pen.column;
        if (pen.column >= placement_.terminalColumns) pen.column = -1;
    }
    std::size_t glyphBytes(int cell) const { return glyphOf(cell).length; }

    // The output is complete: a run of glyphs still counted is written.
    void finish() { endRun(); }
    // How many bytes have been written.
    std::size_t size() const { return out_.size(); }

    // How to put the cursor on screen cell `cell` the cheapest way: a move, or writing again the cells between
    // the cursor and it (from cell `from` on). With `sameColours`, only cells already in the pen's colours
    // may be written (the colour order: another pair's cells are not all written yet), and the target's
    // colours are taken to be the pen's; otherwise the cost includes setting the target's colours.
    struct Way {
        std::size_t cost = 0;
        int from = -1;  // the first cell written on the way; -1: a move
        Move move{};    // the move, when it is one (and the cursor is not there already)
    };
    Way planReach(int cell, bool sameColours) const {
        const int row = rowOf(cell), column = columnOf(cell);
        if (pen.row == row && pen.column == column) return {};
        const std::size_t targetColours = sameColours ? 0 : coloursCost(coloursOfCell(cell));
        const Move m = planMove(row, column);
        Way best{m.cost + targetColours, -1, m};
        const int gap = column - pen.column;
        if (pen.row == row && pen.column >= placement_.left && gap > 0 && gap <= MaxRewrite) {
            const int first = cell - gap;  // on the same screen row: the cursor is at or right of its start
            std::size_t rewrite = 0;
            ScreenPainter::Pen p = pen;
            for (int i = first; i < cell; ++i) {
                const std::uint16_t key = coloursOfCell(i);
                if (sameColours && coloursCost(key) != 0) return best;
                rewrite += coloursCost(key, p) + glyphBytes(i);
                p = penAfter(key, p);
            }
            rewrite += sameColours ? 0 : coloursCost(coloursOfCell(cell), p);
            if (rewrite <= best.cost) best = {rewrite, first, {}};
        }
        return best;
    }
    void reach(int cell, const Way& way) {
        if (way.from < 0) {
            const int row = rowOf(cell), column = columnOf(cell);
            if (pen.row != row || pen.column != column) move(way.move, row, column);
            return;
        }
        for (int i = way.from; i < cell; ++i) writeCell(i);
    }

    ScreenPainter::Pen pen;

private:
    const Pc::Utf8Glyph& glyphOf(int cell) const {
        const Look look = looks_[cell];
        return blank(look) ? SpaceGlyph : Cp437Utf8[look >> 8];
    }
    bool repeats(const Pc::Utf8Glyph& glyph) const {
        switch (painter_.abilities_.repeats) {
        case Repeats::None: return false;
        case Repeats::Ascii: return glyph.length == 1;
        case Repeats::All: return true;
        }
        return false;
    }
    // The glyphs counted in the run so far, after the one written: as many copies, or REP, whichever is shorter.
    void endRun() {
        repeatable_ = false;
        if (run_ == 0) return;
        if (relativeCost(run_) < asSize(run_) * lastGlyph_->length) {
            relative(run_, 'b');
        } else {
            for (int i = 0; i < run_; ++i) out_.put(*lastGlyph_);
        }
        run_ = 0;
    }

    void relative(int count, char final) {
        out_.put("\x1b[");
        if (count != 1) out_.putNumber(count);
        out_.put(final);
    }
    void absolute(int index, char final) {
        out_.put("\x1b[");
        if (index != 0) out_.putNumber(index + 1);
        out_.put(final);
    }

    // Appends the SGR from pen `from` to pen `to`, whose colours differ (coloursCost counts its bytes).
    void colours(const ScreenPainter::Pen& to, const ScreenPainter::Pen& from) {
        out_.put("\x1b[");
        bool first = true;
        auto add = [&](std::string_view p) {
            if (!first) out_.put(';');
            out_.put(p);
            first = false;
        };
        if (from.foreground < 0 || from.background < 0 || from.blink < 0) {
            // Unknown pen: start from a reset so that no bold, underline or the like is left from before.
            add("0");
            if (to.blink) add("5");
            add(painter_.foreground_[asSize(to.foreground)]);
            add(painter_.background_[asSize(to.background)]);
        } else {
            if (to.blink != from.blink) add(to.blink ? "5" : "25");
            if (to.foreground != from.foreground) add(painter_.foreground_[asSize(to.foreground)]);
            if (to.background != from.background) add(painter_.background_[asSize(to.background)]);
        }
        out_.put('m');
    }

    // The shortest way from the cursor to terminal cell (row, column). Vertical moves and line feeds keep the
    // column, and a line feed cannot scroll here: the row it goes to exists, as does the one a reverse index
    // goes up to. A column not known (after the last column was written) is only left by an absolute move:
    // terminals differ in what a relative one does from there. Tabs move one column each, right of the
    // screen's left edge, once the painter has set a tab stop at every column of the screen.
    Move planMove(int row, int column) const {
        Move best;
        best.absolute = true;
        if (pen.row < 0) {
            best.cost = absoluteCost(row, column);
            return best;
        }

        // A few rows down or one up, a few columns either way: each is the one way below that is shortest, as
        // weighing them all would find (every CSI sequence takes 3 bytes or more). Most moves are such.
        Move split;
        const int rows = row - pen.row;
        if (rows > 0 && rows <= 3) {
            split.vertical = Vertical::LineFeeds;
            split.cost = asSize(rows);
        } else if (rows == -1) {
            split.vertical = Vertical::ReverseIndex;
            split.cost = 2;
        } else if (rows != 0) {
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
            if (rows == -1) consider(Vertical::ReverseIndex, 2);
        }
        std::size_t across = 0;
        const int columns = column - pen.column;
        if (pen.column >= 0 && columns < 0 && columns >= -3) {
            split.horizontal = column == 0 ? Horizontal::Return : Horizontal::Backspaces;
            across = column == 0 ? 1 : asSize(-columns);
        } else if (pen.column >= 0 && columns > 0 && columns <= MaxTabs && painter_.tabStopsSet_ &&
                   pen.column >= placement_.left) {
            split.horizontal = Horizontal::Tabs;
            across = asSize(columns);
        } else if (column != pen.column) {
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
            if (pen.column >= 0 && column > pen.column) {
                consider(Horizontal::Forward, relativeCost(column - pen.column));
                if (painter_.tabStopsSet_ && pen.column >= placement_.left && column - pen.column <= MaxTabs)
                    consider(Horizontal::Tabs, asSize(column - pen.column));
            }
            if (pen.column >= 0 && column < pen.column) {
                consider(Horizontal::Back, relativeCost(pen.column - column));
                consider(Horizontal::Backspaces, asSize(pen.column - column));
            }
        }
        split.cost += across;
        // Most moves are a few bytes: no CUP (3 bytes and more) is shorter then.
        if (split.cost < 3) return split;
        best.cost = absoluteCost(row, column);
        return split.cost < best.cost ? split : best;
    }
    static std::size_t absoluteCost(int row, int column) {
        return 3 + (row != 0 || column != 0 ? digits(row + 1) : 0) + (column != 0 ? 1 + digits(column + 1) : 0);
    }

    const ScreenPainter& painter_;
    const Look* looks_;
    const Placement& placement_;
    Output out_;
    const std::size_t limit_;
    const std::array<std::uint32_t, 256>& glyphKeys_;
    const std::uint32_t spaceKey_;
    // Colours whose setting leaves the pen as it is (the last set, or found to be the pen's): no cost, no SGR.
    std::uint16_t settled_ = 0xFFFF;
    // The latest glyph written (and its glyphKey), and how many more of it are counted but not written yet;
    // repeatable_ while nothing else has been written after it.
    const Pc::Utf8Glyph* lastGlyph_ = &SpaceGlyph;
    std::uint32_t lastGlyphKey_ = 0;
    int run_ = 0;
    bool repeatable_ = false;
};

Repeats repeatsOf(Multiplexer innermost, int secondaryKind) {
    switch (innermost) {
    case Multiplexer::Tmux: return Repeats::Ascii;
    case Multiplexer::Screen: return Repeats::None;
    case Multiplexer::None:
    case Multiplexer::Unknown: break;
    }
    return secondaryKind == 41 || secondaryKind == 24 ? Repeats::All : Repeats::None;
}

Placement placeScreen(int terminalRows, int terminalColumns, int screenRows) {
    Placement p;
    p.terminalRows = std::max(terminalRows, 1);
    p.terminalColumns = std::max(terminalColumns, 1);
    p.top = std::max(0, (p.terminalRows - screenRows) / 2);
    p.left = std::max(0, (p.terminalColumns - Columns) / 2);
    return p;
}

ScreenPainter::ScreenPainter(const TerminalAbilities& abilities, PaintOrder order)
    : abilities_(abilities), order_(order) {
    // SGR 38/48 (24-bit, 256 colours); for 16 colours, or the PC's set as the terminal's 16, 30-37 or 90-97
    // foreground, 40-47 background.
    const ColourMode mode = abilities.pcPalette ? ColourMode::Ansi16 : abilities.mode;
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
    changed_.resize(Pc::Columns * Pc::MaxRows + 8);  // listing writes eight at a time
    byColour_.resize(Pc::Columns * Pc::MaxRows);
}

void ScreenPainter::invalidate() {
    valid_ = false;
    pen_ = Pen{};
    cursorShown_ = -1;
    tabStopsSet_ = false;
}

// On the cleared terminal: no tab stop but one at each of the screen's `columns` columns, set going along
// its top row with a space between each two (the cells are all painted after this).
void ScreenPainter::setTabStops(const Placement& placement, int columns, std::string& out) {
    out += "\x1b[3g\x1b[";
    appendNumber(out, placement.top + 1);
    out += ';';
    appendNumber(out, placement.left + 1);
    out += 'H';
    for (int c = 0; c < columns; ++c) out += c + 1 < columns ? "\x1bH " : "\x1bH";
    pen_.row = placement.top;
    pen_.column = placement.left + columns - 1;
    tabStopsSet_ = true;
}

namespace {

// Cells in row order: each run pays for its colours where they differ from the cell before.
bool paintRows(Stroke& stroke, std::span<const std::uint16_t> changed) {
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

// The changed cells grouped by the colours they need (coloursOf), and which groups are still to be painted.
// The groups lie one after the other in a buffer the painter reuses (with room for every cell), each in row
// order (a counting sort keeps it).
class ColourGroups {
public:
    ColourGroups(const Stroke& stroke, std::span<const std::uint16_t> changed, std::vector<std::uint16_t>& buffer)
        : cells_(buffer) {
        // Each group's size; then the groups laid out one after the other, empty so far; then each cell added
        // at the end of its group.
        std::array<std::uint16_t, ColourKeys> sizes{};
        for (const std::uint16_t cell : changed) ++sizes[stroke.coloursOfCell(cell)];
        std::uint16_t place = 0;
        for (std::size_t key = 0; key < sizes.size(); ++key) {
            begin_[key] = end_[key] = place;
            place = std::uint16_t(place + sizes[key]);
            if (sizes[key] > 0) left_[leftCount_++] = std::uint16_t(key);
        }
        for (const std::uint16_t cell : changed) cells_[end_[stroke.coloursOfCell(cell)]++] = cell;
    }

    bool empty() const { return leftCount_ == 0; }

    // Takes out the group to paint next: the one whose colours cost least to set over the stroke's pen, the
    // earliest on the screen among equals. Returns its colours.
    std::uint16_t takeNext(const Stroke& stroke) {
        std::size_t pick = 0;
        std::size_t pickCost = stroke.coloursCost(left_[0]);
        for (std::size_t g = 1; g < leftCount_; ++g) {
            const std::size_t cost = stroke.coloursCost(left_[g]);
            if (cost < pickCost || (cost == pickCost && firstCellOf(left_[g]) < firstCellOf(left_[pick]))) {
                pick = g;
                pickCost = cost;
            }
        }
        const std::uint16_t key = left_[pick];
        left_[pick] = left_[--leftCount_];
        return key;
    }

    // The cells of the group of colours `key`, in row order.
    std::span<const std::uint16_t> cellsOf(std::uint16_t key) const {
        return std::span<const std::uint16_t>(cells_).subspan(begin_[key], end_[key] - begin_[key]);
    }

private:
    std::uint16_t firstCellOf(std::uint16_t key) const { return cells_[begin_[key]]; }

    std::vector<std::uint16_t>& cells_;
    // Group k: cells_[begin_[k]] up to, not with, cells_[end_[k]]; cell numbers, as small.
    std::array<std::uint16_t, ColourKeys> begin_{}, end_{};
    std::array<std::uint16_t, ColourKeys> left_{};         // the colours of the groups not painted yet
    std::size_t leftCount_ = 0;
};

// The cells of the group being painted that are not written yet, a bit per cell in cell order, so that the
// search near the cursor looks only at cells that are there: a few columns side by side are a few bits side
// by side, in one word or across two.
class Waiting {
public:
    void add(int cell) { words_[word(cell)] |= bit(cell); }
    void remove(int cell) { words_[word(cell)] &= ~bit(cell); }
    bool has(int cell) const { return words_[word(cell)] & bit(cell); }
    // Bit i: column first + i of `row`, for the `count` (at most MaxCount) columns from `first`.
    std::uint64_t columns(int row, int first, int count) const {
        const int at = row * Columns + first;
        const std::size_t shift = asSize(at) % 64;
        const std::size_t w = word(at);
        // The next word's bits above these; shifted in two steps, so that none is shifted by 64.
        const std::uint64_t bits = words_[w] >> shift | (words_[w + 1] << 1) << (63 - shift);
        return bits & ((std::uint64_t{1} << count) - 1);
    }
    static constexpr int MaxCount = 63;

private:
    static std::size_t word(int cell) { return asSize(cell) / 64; }
    static std::uint64_t bit(int cell) { return std::uint64_t{1} << (asSize(cell) % 64); }
    // One word more than the cells need: columns() reads the word after the last one.
    std::array<std::uint64_t, (Columns * Pc::MaxRows + 63) / 64 + 1> words_{};
};

// What a move by `rows` and `columns` is taken to cost at least, to leave out cells not worth a look: a line
// feed, a tab or a backspace a byte each, a CSI sequence 3 or more, writing again the cells in the way a byte
// each. A row up counts 3, although a reverse index takes 2: looking at those too leaves the nearest-first
// path longer over the demo's frames, and slower to find.
constexpr std::size_t leastCost(int rows, int columns) {
    const int vertical = rows < 0 ? 3 : std::min(rows, 3);
    const int horizontal = std::min(std::abs(columns), 3);
    return asSize(vertical + horizontal);
}

// Where the colour order looks for the next cell around the cursor: a row up, three down, four columns
// either side. Further cells cost a CSI sequence to reach, as the next cell in row order may.
constexpr int NearUp = 1, NearDown = 3, NearAcross = 4;
static_assert(2 * NearAcross + 1 <= Waiting::MaxCount);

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
// order, the earliest among equals. The cells near the cursor are looked at first (in the rows from the first
// one left's to `lastRow`, the group's last: no other has any): the first one left, often far away, is then
// weighed only where it could still be as cheap.
Target nextCell(const Stroke& stroke, const Waiting& waiting, int firstLeft, int lastRow, const Visible& visible) {
    const int row = stroke.pen.row - stroke.placement().top;  // the cursor's screen cell
    const int column = stroke.pen.column - stroke.placement().left;
    if (!visible.contains(row, column)) return {firstLeft, stroke.planReach(firstLeft, true)};
    // The cell under the cursor costs nothing to reach: no other can be as cheap (a move or a glyph written
    // again is a byte at least). A run of one group's cells along a row goes this way, a fifth of all cells.
    const int here = row * Columns + column;
    if (waiting.has(here)) return {here, {}};
    // One byte is the least any other cell costs: a backspace to the one before, a tab or that glyph written
    // again to the one after, a line feed to the one below. Away from the terminal's first columns (where a
    // carriage return also takes one) the first of these that is there and takes one byte is the one the
    // search below would find.
    if (stroke.pen.column > NearAcross) {
        if (column > 0 && waiting.has(here - 1)) return {here - 1, stroke.planReach(here - 1, true)};
        if (column + 1 < visible.columns && waiting.has(here + 1)) {
            if (const Stroke::Way way = stroke.planReach(here + 1, true); way.cost == 1) return {here + 1, way};
        }
        if (row + 1 < visible.rows && waiting.has(here + Columns))
            return {here + Columns, stroke.planReach(here + Columns, true)};
    }
    Target best{-1, {~std::size_t{0}, -1}};
    const Neighbourhood near = neighbourhood(row, column, NearAcross + 1, visible);
    const int top = std::max(near.top, int(asSize(firstLeft) / Columns)), bottom = std::min(near.bottom, lastRow);
    for (int r = top; r <= bottom; ++r) {
        // Below the cursor every cell costs at least its line feeds, the more the further down: once those
        // alone cost as much as the best so far, no cell in this row or the ones below is looked at.
        if (best.cell >= 0 && r > row && leastCost(r - row, 0) >= best.way.cost) break;
        for (std::uint64_t bits = waiting.columns(r, near.first, near.count); bits; bits &= bits - 1) {
            const int c = near.first + std::countr_zero(bits), cell = r * Columns + c;
            if (best.cell >= 0 && leastCost(r - row, c - column) >= best.way.cost) continue;
            const Stroke::Way way = stroke.planReach(cell, true);
            if (way.cost < best.way.cost) best = {cell, way};
        }
    }
    if (best.cell == firstLeft) return best;
    // The least the first one left can cost: leastCost, but a row up by a reverse index.
    const int rows = int(asSize(firstLeft) / Columns) - row, columns = int(asSize(firstLeft) % Columns) - column;
    const std::size_t least = rows == -1 ? 2 + std::size_t(std::min(std::abs(columns), 3)) : leastCost(rows, columns);
    if (best.cell < 0 || least <= best.way.cost) {
        const Stroke::Way way = stroke.planReach(firstLeft, true);
        if (best.cell < 0 || way.cost <= best.way.cost) best = {firstLeft, way};
    }
    return best;
}

// Writes the cells of one group, whose colours the pen has, but for those written already (as another group's
// were, where one shows only its background in the same background); false once the stroke is full.
bool paintGroup(Stroke& stroke, std::span<const std::uint16_t> cells, Waiting& waiting, Waiting& written,
                const Visible& visible) {
    for (const int cell : cells)
        if (!written.has(cell)) waiting.add(cell);
    if (cells.empty()) return true;
    const int lastRow = int(asSize(cells.back()) / Columns);
    auto firstLeft = cells.begin();
    for (;;) {
        firstLeft = std::find_if(firstLeft, cells.end(), [&](int cell) { return waiting.has(cell); });
        if (firstLeft == cells.end()) return true;
        const Target next = nextCell(stroke, waiting, *firstLeft, lastRow, visible);
        stroke.reach(next.cell, next.way);
        stroke.writeCell(next.cell);
        // The cells written on the way have the group's colours: those that are the group's are done too.
        const int firstWritten = next.way.from < 0 ? next.cell : next.way.from;
        for (int cell = firstWritten; cell <= next.cell; ++cell) {
            waiting.remove(cell);
            written.add(cell);
        }
        if (stroke.full()) return false;
    }
}

// Cells grouped by the colours they need. The next group is the one whose colours cost least to set over the last
// (changing only the foreground is cheaper than both), the earliest on the screen among equals. Within a
// group the next cell is the cheapest to reach of those near the cursor and the first one left in row order,
// the earliest among equals: the plasma's and the tunnel's colour bands are thin diagonal lines, which this
// follows with line feeds and backspaces where row order would jump across the screen.
bool paintColours(Stroke& stroke, std::span<const std::uint16_t> changed, const Visible& visible,
                  std::vector<std::uint16_t>& buffer) {
    ColourGroups groups(stroke, changed, buffer);
    Waiting waiting, written;
    while (!groups.empty()) {
        const std::uint16_t key = groups.takeNext(stroke);
        stroke.setColours(key);
        if (!paintGroup(stroke, groups.cellsOf(key), waiting, written, visible)) return false;
    }
    return true;
}

}  // namespace

std::size_t ScreenPainter::refresh(const Pc::ScreenSnapshot& screen, const Placement& placement, std::string& out) {
    const std::size_t start = out.size();
    out += "\x1b[?2026h";
    const std::size_t bodyStart = out.size();

    const bool full = !valid_ || screen.rows != shownRows_ || !(placement == shownPlacement_);
    const int rows = std::min(screen.rows, placement.terminalRows - placement.top);
    const int columns = std::min(Columns, placement.terminalColumns - placement.left);
    if (full) {
        out += "\x1b[0m\x1b[2J";
        pen_.foreground = pen_.background = pen_.blink = -1;
        if (abilities_.tabStops) setTabStops(placement, columns, out);
    }
    shownPlacement_ = placement;

    // The looks of the rows, each against the one painted before; a row whose looks are as they were is
    // passed over. Without a branch per cell: about half the plasma's cells change, in no pattern a predictor
    // could learn. A row's looks, and which of them changed, are worked out first, all of them, in loops the
    // compiler does several cells at a time; then the changed ones are listed eight cells at a time: their
    // flags gathered into eight bits, which pick the columns' offsets from a table.
    const std::uint8_t* now = screen.cells.data();
    std::size_t count = 0;
    for (int r = 0; r < rows; ++r) {
        const std::size_t rowStart = asSize(r * Columns);
        std::array<Look, Columns> rowLooks;
        const std::uint8_t* row = now + 2 * rowStart;
        for (std::size_t c = 0; c < Columns; ++c) rowLooks[c] = lookOf(row[2 * c], row[2 * c + 1]);
        if (!full && std::memcmp(rowLooks.data(), looks_.data() + rowStart, asSize(columns) * sizeof rowLooks[0]) == 0)
            continue;
        std::array<std::uint8_t, Columns> differs;
        for (std::size_t c = 0; c < Columns; ++c) differs[c] = rowLooks[c] != looks_[rowStart + c];
        std::memcpy(looks_.data() + rowStart, rowLooks.data(), asSize(columns) * sizeof rowLooks[0]);
        for (int first = 0; first < columns; first += 8) {
            // The eight flags, byte i of the row's i-th in byte i of a word (counted from its low end), each
            // byte's low bit then moved to bit i of the top byte.
            std::uint64_t flags;
            std::memcpy(&flags, differs.data() + first, sizeof flags);
            if constexpr (std::endian::native == std::endian::big) flags = __builtin_bswap64(flags);
            std::size_t bits = full ? 0xFF : std::size_t((flags * 0x0102040810204080) >> 56);
            if (columns - first < 8) bits &= (std::size_t{1} << (columns - first)) - 1;
            // The eight cell numbers as two words of four 16-bit ones each, the first column's number added to
            // every one at once (none carries into the next), put in place whole.
            std::uint64_t cells[2];
            std::memcpy(cells, ChangedOffsets[bits].data(), sizeof cells);
            const std::uint64_t at = (rowStart + asSize(first)) * 0x0001000100010001;
            cells[0] += at;
            cells[1] += at;
            std::memcpy(changed_.data() + count, cells, sizeof cells);
            count += ChangedCount[bits];
        }
    }
    const std::span<const std::uint16_t> changed(changed_.data(), count);

    // The cursor's place at the end, when it shows and is on the terminal.
    const int cursorRow = placement.top + screen.cursorRow - 1;
    const int cursorColumn = placement.left + screen.cursorColumn - 1;
    const bool placeCursor =
        screen.cursorVisible && cursorRow < placement.terminalRows && cursorColumn < placement.terminalColumns;
    // Paints in `order` into `into`, giving up once it is longer than `limit`; the pen it leaves, or none.
    const Pen before = pen_;
    auto paint = [&](PaintOrder order, Painted& into, std::size_t limit) -> std::optional<Pen> {
        into.size = 0;
        Stroke stroke(*this, looks_.data(), placement, before, into.bytes, limit);
        const bool done = order == PaintOrder::Rows ? paintRows(stroke, changed)
                                                    : paintColours(stroke, changed, {rows, columns}, byColour_);
        if (!done) return std::nullopt;
        if (placeCursor) stroke.moveTo(cursorRow, cursorColumn);
        stroke.finish();
        if (stroke.size() > limit) return std::nullopt;
        into.size = stroke.size();
        return stroke.pen;
    };
    // The order that won last time will likely win again: it goes first, and the other stops as soon as it is
    // no shorter. One that lost is tried again only every few refreshes (after a full one, at once): the
    // demo's parts keep to one order for hundreds of frames, and trying the other costs half the time.
    const bool hurried = hurried_ && order_ == PaintOrder::Cheaper;
    const PaintOrder first = hurried ? PaintOrder::Rows : order_ == PaintOrder::Cheaper ? lastOrder_ : order_;
    pen_ = *paint(first, best_, ~std::size_t{0});
    if (!hurried) lastOrder_ = first;
    if (hurried) {
        // no other order tried
    } else if (order_ == PaintOrder::Cheaper && best_.size > 0 && (full || otherSkips_ == 0)) {
        const PaintOrder other = first == PaintOrder::Rows ? PaintOrder::Colours : PaintOrder::Rows;
        if (const auto pen = paint(other, trial_, best_.size - 1)) {
            pen_ = *pen;
            lastOrder_ = other;
            std::swap(best_, trial_);
        } else if (!full) {
            otherSkips_ = SkipsAfterALoss;
        }
    } else if (otherSkips_ > 0 && best_.size > 0) {
        --otherSkips_;
    }
    out += best_.view();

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
