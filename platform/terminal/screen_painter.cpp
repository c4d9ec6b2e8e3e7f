// The diff painter: cell memory to the shortest terminal output this simple cost model finds.
#include "platform/terminal/screen_painter.h"

#include <algorithm>
#include <charconv>

#include "platform/pc/code_page_437.h"
#include "platform/pc/palette.h"

namespace Terminal {

namespace {

constexpr int Columns = Pc::Columns;
using Pc::Cp437Utf8;
constexpr int RowBytes = Columns * 2;

void appendNumber(std::string& out, int value) {
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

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

}  // namespace

Placement placeScreen(int terminalRows, int terminalColumns, int screenRows) {
    Placement p;
    p.terminalRows = std::max(terminalRows, 1);
    p.terminalColumns = std::max(terminalColumns, 1);
    p.top = std::max(0, (p.terminalRows - screenRows) / 2);
    p.left = std::max(0, (p.terminalColumns - Columns) / 2);
    return p;
}

ScreenPainter::ScreenPainter(ColourMode mode) : mode_(mode) {
    for (int c = 0; c < 16; ++c) {
        switch (mode) {
        case ColourMode::TrueColour: foreground_[c] = rgbParameters(38, Pc::Palette[std::size_t(c)].packed()); break;
        case ColourMode::Palette256: foreground_[c] = indexParameters(38, PcColour256[c]); break;
        case ColourMode::Ansi16: foreground_[c] = std::to_string((c & 8 ? 90 : 30) + ansiColour(c)); break;
        }
    }
    for (int c = 0; c < 8; ++c) {
        switch (mode) {
        case ColourMode::TrueColour: background_[c] = rgbParameters(48, Pc::Palette[std::size_t(c)].packed()); break;
        case ColourMode::Palette256: background_[c] = indexParameters(48, PcColour256[c]); break;
        case ColourMode::Ansi16: background_[c] = std::to_string(40 + ansiColour(c)); break;
        }
    }
    scratch_.reserve(64);
}

void ScreenPainter::invalidate() {
    valid_ = false;
    penForeground_ = penBackground_ = penBlink_ = -1;
    cursorRow_ = cursorColumn_ = -1;
    cursorShown_ = -1;
}

void ScreenPainter::moveTo(int row, int column, std::string& out) {
    if (row == cursorRow_) {
        if (column == cursorColumn_) return;
        if (cursorColumn_ >= 0 && column > cursorColumn_) return cursorForward(column - cursorColumn_, out);
        if (column == 0) {
            // Carriage return also works from the last column, where the column is not known.
            out += '\r';
            cursorColumn_ = 0;
            return;
        }
    }
    if (column == 0 && cursorRow_ >= 0 && row == cursorRow_ + 1) {
        // The next row's start. The line feed cannot scroll: the row below the cursor exists.
        out += "\r\n";
    } else {
        out += "\x1b[";
        if (row != 0 || column != 0) appendNumber(out, row + 1);
        if (column != 0) {
            out += ';';
            appendNumber(out, column + 1);
        }
        out += 'H';
    }
    cursorRow_ = row;
    cursorColumn_ = column;
}

void ScreenPainter::cursorForward(int count, std::string& out) {
    out += "\x1b[";
    if (count != 1) appendNumber(out, count);
    out += 'C';
    cursorColumn_ += count;
}

void ScreenPainter::setColours(std::uint8_t attribute, std::string& out) {
    const int fg = attribute & 0x0F;
    const int bg = (attribute >> 4) & 0x07;
    const int blink = attribute >> 7;
    if (fg == penForeground_ && bg == penBackground_ && blink == penBlink_) return;
    out += "\x1b[";
    bool first = true;
    auto add = [&](std::string_view p) {
        if (!first) out += ';';
        out += p;
        first = false;
    };
    if (penForeground_ < 0 || penBackground_ < 0 || penBlink_ < 0) {
        // Unknown pen: start from a reset so that no bold, underline or the like is left from before.
        add("0");
        if (blink) add("5");
        add(foreground_[fg]);
        add(background_[bg]);
    } else {
        if (blink != penBlink_) add(blink ? "5" : "25");
        if (fg != penForeground_) add(foreground_[fg]);
        if (bg != penBackground_) add(background_[bg]);
    }
    out += 'm';
    penForeground_ = fg;
    penBackground_ = bg;
    penBlink_ = blink;
}

std::size_t ScreenPainter::coloursCost(std::uint8_t attribute) {
    scratch_.clear();
    const int fg = penForeground_, bg = penBackground_, blink = penBlink_;
    setColours(attribute, scratch_);
    penForeground_ = fg;
    penBackground_ = bg;
    penBlink_ = blink;
    return scratch_.size();
}

void ScreenPainter::writeCell(std::uint8_t character, std::uint8_t attribute, std::string& out) {
    setColours(attribute, out);
    out.append(Cp437Utf8[character].view());
    // At the last column the cursor stays put or waits to wrap, depending on the terminal: not known.
    ++cursorColumn_;
    if (cursorColumn_ >= shownPlacement_.terminalColumns) cursorColumn_ = -1;
}

std::size_t ScreenPainter::refresh(const Pc::ScreenSnapshot& screen, const Placement& placement, std::string& out) {
    const std::size_t start = out.size();
    out += "\x1b[?2026h";
    const std::size_t bodyStart = out.size();

    const bool full = !valid_ || screen.rows != shownRows_ || !(placement == shownPlacement_);
    if (full) {
        out += "\x1b[0m\x1b[2J";
        penForeground_ = penBackground_ = penBlink_ = -1;
    }
    shownPlacement_ = placement;

    const std::uint8_t* now = screen.cells.data();
    const std::uint8_t* was = shown_.data();
    const int rows = std::min(screen.rows, placement.terminalRows - placement.top);
    const int columns = std::min(Columns, placement.terminalColumns - placement.left);
    auto changed = [&](int offset) { return full || now[offset] != was[offset] || now[offset + 1] != was[offset + 1]; };

    for (int r = 0; r < rows; ++r) {
        const int base = r * RowBytes;
        int c = 0;
        while (c < columns && !changed(base + 2 * c)) ++c;
        if (c == columns) continue;
        moveTo(placement.top + r, placement.left + c, out);
        while (c < columns) {
            if (changed(base + 2 * c)) {
                writeCell(now[base + 2 * c], now[base + 2 * c + 1], out);
                ++c;
                continue;
            }
            int next = c;
            while (next < columns && !changed(base + 2 * next)) ++next;
            if (next == columns) break;
            // Over a short gap of unchanged cells, writing them again can be cheaper than a cursor move
            // (3 to 5 bytes): count both, colour changes included.
            const int gap = next - c;
            bool rewrite = false;
            if (gap <= 4) {
                const int fg = penForeground_, bg = penBackground_, blink = penBlink_;
                std::size_t rewriteCost = 0;
                for (int i = c; i < next; ++i) {
                    rewriteCost += coloursCost(now[base + 2 * i + 1]) + Cp437Utf8[now[base + 2 * i]].length;
                    penForeground_ = now[base + 2 * i + 1] & 0x0F;
                    penBackground_ = (now[base + 2 * i + 1] >> 4) & 0x07;
                    penBlink_ = now[base + 2 * i + 1] >> 7;
                }
                rewriteCost += coloursCost(now[base + 2 * next + 1]);
                penForeground_ = fg;
                penBackground_ = bg;
                penBlink_ = blink;
                const std::size_t jumpCost = (gap == 1 ? 3 : 4) + coloursCost(now[base + 2 * next + 1]);
                rewrite = rewriteCost <= jumpCost;
            }
            if (rewrite) {
                for (int i = c; i < next; ++i) writeCell(now[base + 2 * i], now[base + 2 * i + 1], out);
            } else {
                cursorForward(gap, out);
            }
            c = next;
        }
    }
    shown_ = screen.cells;
    shownRows_ = screen.rows;
    valid_ = true;

    if (screen.cursorVisible) {
        const int row = placement.top + screen.cursorRow - 1;
        const int column = placement.left + screen.cursorColumn - 1;
        if (row < placement.terminalRows && column < placement.terminalColumns) moveTo(row, column, out);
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
