// The test terminal's parser.
#include "tests/support/ansi_screen.h"

#include <algorithm>
#include <charconv>

namespace TestTerminal {

namespace {

// Splits on semicolons, reading an empty or unreadable field as 0, so "5;" gives 5, 0. Even an
// empty string gives one 0, which is why callers may use p[0] without checking the size.
std::vector<int> numbers(std::string_view parameters) {
    std::vector<int> out;
    std::size_t start = 0;
    while (start <= parameters.size()) {
        const std::size_t end = std::min(parameters.find(';', start), parameters.size());
        int value = 0;
        std::from_chars(parameters.data() + start, parameters.data() + end, value);
        out.push_back(value);
        start = end + 1;
    }
    return out;
}

// A colour as OSC 4 gives it, rgb:R/G/B with 1 to 4 hex digits each, as 8-bit channels.
std::optional<std::uint32_t> parseRgb(std::string_view spec) {
    if (spec.substr(0, 4) != "rgb:") return std::nullopt;
    spec.remove_prefix(4);
    std::uint32_t rgb = 0;
    for (int channel = 0; channel < 3; ++channel) {
        // The last channel takes all that is left, so a further slash or trailing text fails the
        // check that every character was a hex digit.
        const std::size_t end = channel < 2 ? spec.find('/') : spec.size();
        if (end == std::string_view::npos || end == 0 || end > 4) return std::nullopt;
        unsigned value = 0;
        const auto result = std::from_chars(spec.data(), spec.data() + end, value, 16);
        if (result.ptr != spec.data() + end) return std::nullopt;
        const unsigned bits = unsigned(end) * 4;
        // Two or more digits keep their top 8 bits: "abcd" gives 0xAB. A single digit is scaled so
        // that its full range stays the full range: "f" gives 15 * 255 / 15 = 255, "8" gives 136.
        rgb = rgb << 8 | (bits >= 8 ? value >> (bits - 8) : value * 255 / ((1u << bits) - 1));
        spec.remove_prefix(channel < 2 ? end + 1 : end);
    }
    return rgb;
}

}  // namespace

AnsiScreen::AnsiScreen(int rows, int columns, bool repeatsAll)
    : rows_(rows), columns_(columns), repeatsAll_(repeatsAll), cells_(std::size_t(rows * columns)),
      tabStops_(std::size_t(columns)) {
    // The stops a terminal starts with, every eighth column but not column 0: on 80 columns 8, 16
    // and so on up to 72.
    for (int c = 8; c < columns; c += 8) tabStops_[std::size_t(c)] = true;
}

// Cells keep the colour as it was sent, and the palette is applied here at lookup, so an OSC 4
// also recolours what is already on the screen. RGB colours, indexes from 16 up and entries not
// redefined come back unchanged.
Colour AnsiScreen::shown(const Colour& colour) const {
    if (colour.kind == Colour::Kind::Indexed && colour.value < 16 && palette_[colour.value])
        return {Colour::Kind::Rgb, *palette_[colour.value]};
    return colour;
}

std::vector<int> AnsiScreen::tabStops() const {
    std::vector<int> stops;
    for (int c = 0; c < columns_; ++c)
        if (tabStops_[std::size_t(c)]) stops.push_back(c);
    return stops;
}

// Takes the text between the OSC introducer and its terminator. An error in one item stops the
// rest, but the palette entries handled before it stay changed.
void AnsiScreen::osc(std::string_view text) {
    const std::size_t semicolon = text.find(';');
    const std::string_view command = text.substr(0, semicolon);
    const std::string_view rest = semicolon == std::string_view::npos ? "" : text.substr(semicolon + 1);
    std::vector<std::string_view> parts;
    // A trailing semicolon adds no empty part, so "104;" means the same as "104".
    for (std::size_t start = 0; start < rest.size();) {
        const std::size_t end = std::min(rest.find(';', start), rest.size());
        parts.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    // The whole part must be a number from 0 to 15; everything else, "1x" included, becomes -1.
    const auto index = [&](std::string_view part) {
        int n = -1;
        const auto result = std::from_chars(part.data(), part.data() + part.size(), n);
        return result.ptr == part.data() + part.size() && n >= 0 && n < 16 ? n : -1;
    };
    if (command == "4") {
        if (parts.empty() || parts.size() % 2 != 0) return error("OSC 4 without index and colour pairs");
        for (std::size_t i = 0; i < parts.size(); i += 2) {
            const int n = index(parts[i]);
            const std::optional<std::uint32_t> rgb = parseRgb(parts[i + 1]);
            if (n < 0 || !rgb) return error("OSC 4 with a bad pair " + std::string(parts[i]) + ";" + std::string(parts[i + 1]));
            palette_[std::size_t(n)] = rgb;
        }
    } else if (command == "104") {
        // OSC 104 without indexes resets the whole palette.
        if (parts.empty()) palette_ = {};
        for (std::string_view part : parts) {
            const int n = index(part);
            if (n < 0) return error("OSC 104 with a bad index " + std::string(part));
            palette_[std::size_t(n)].reset();
        }
    } else {
        error("unknown OSC " + std::string(command));
    }
}

// Starts a new measurement without touching the picture. The errors, the open synchronized updates
// and the count of questions carry on.
void AnsiScreen::resetCounters() {
    glyphs = colourChanges = cursorMoves = 0;
    for (Cell& c : cells_) c.writes = 0;
}

void AnsiScreen::error(std::string what) {
    // Keeps the first 20 and drops the rest, so one early mistake cannot bury the report under its
    // consequences.
    if (errors_.size() < 20) errors_.push_back(std::move(what));
}

// Writes one glyph with the current colours and moves right. Outside the screen it changes nothing
// but the error list, so callers may leave the cursor out of range and have the next glyph
// reported.
void AnsiScreen::put(char32_t c) {
    if (row_ >= rows_ || column_ >= columns_) {
        error("glyph written outside the screen at row " + std::to_string(row_) + ", column " +
              std::to_string(column_));
        return;
    }
    // REP draws through here as well, so after a REP the same glyph can be repeated again.
    repeatable_ = c;
    Cell& cell = cells_[std::size_t(row_ * columns_ + column_)];
    cell.glyph = c;
    cell.foreground = fg_;
    cell.background = bg_;
    cell.blink = blink_;
    ++cell.writes;
    ++glyphs;
    ++column_;  // at the right edge it stays there (no automatic wrap): a further glyph is an error
}

void AnsiScreen::sgr(std::string_view parameters) {
    // Counts sequences, not parameters: "0;31;44" is one change.
    ++colourChanges;
    // An empty parameter string arrives as a single 0, so a bare SGR resets the colours and the
    // blinking.
    const std::vector<int> p = numbers(parameters);
    for (std::size_t i = 0; i < p.size(); ++i) {
        const int v = p[i];
        if (v == 0) {
            fg_ = bg_ = Colour{};
            blink_ = false;
        } else if (v == 5) {
            blink_ = true;
        } else if (v == 25) {
            blink_ = false;
        } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
            // The bright range continues the normal one: 31 is index 1, 93 is 93 - 90 + 8 = 11.
            fg_ = {Colour::Kind::Indexed, std::uint32_t(v >= 90 ? v - 90 + 8 : v - 30)};
        } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
            bg_ = {Colour::Kind::Indexed, std::uint32_t(v >= 100 ? v - 100 + 8 : v - 40)};
        } else if (v == 39) {
            fg_ = {};
        } else if (v == 49) {
            bg_ = {};
        } else if ((v == 38 || v == 48) && i + 1 < p.size()) {
            Colour& target = v == 38 ? fg_ : bg_;
            if (p[i + 1] == 2 && i + 4 < p.size()) {
                target = {Colour::Kind::Rgb, std::uint32_t(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4])};
                // Steps over the parameters just used; the loop's own increment passes the 38 or
                // 48. Otherwise the colour's numbers would be read as SGR codes.
                i += 4;
            } else if (p[i + 1] == 5 && i + 2 < p.size()) {
                target = {Colour::Kind::Indexed, std::uint32_t(p[i + 2])};
                i += 2;
            } else {
                error("bad extended colour in SGR " + std::string(parameters));
                // It is unclear where the bad colour ends, so the parameters after it cannot be
                // interpreted.
                return;
            }
        } else {
            error("unknown SGR parameter " + std::to_string(v));
        }
    }
}

void AnsiScreen::sequence(std::string_view parameters, char final) {
    // Taken and cleared before anything else, so that whatever sequence comes between a glyph and
    // REP makes the REP an error.
    const std::optional<char32_t> repeatable = repeatable_;
    repeatable_.reset();
    if (!parameters.empty() && parameters[0] == '?') {
        const std::vector<int> p = numbers(parameters.substr(1));
        if (final != 'h' && final != 'l') return error("unknown private sequence ending in " + std::string(1, final));
        for (int mode : p) {
            // openSyncs is the number of updates begun and not yet ended; an end without a
            // beginning is reported and leaves it at 0.
            if (mode == 2026 && final == 'l' && openSyncs == 0) error("a synchronized update ended that was not begun");
            else if (mode == 2026) openSyncs += final == 'h' ? 1 : -1;
            else if (mode == 25) cursorVisible = final == 'h';
            else if (mode == 1049) alternateScreen = final == 'h';
            else if (mode != 7) error("unknown private mode " + std::to_string(mode));
        }
        return;
    }
    const std::vector<int> p = numbers(parameters);
    if (final == 'b') {
        if (!repeatable) return error("REP not right after a glyph");
        const char32_t glyph = *repeatable;
        // With repeatsAll_ off only ASCII glyphs may be repeated.
        if (!repeatsAll_ && glyph >= 0x80) return error("REP after a glyph this terminal does not repeat");
        // A missing or zero count means 1. Going through put() counts each copy as a glyph and
        // reports those past the right edge.
        for (int n = p[0] > 0 ? p[0] : 1; n > 0; --n) put(glyph);
        return;
    }
    switch (final) {
    case 'm': return sgr(parameters);
    case 'g':
        if (p[0] == 3) std::fill(tabStops_.begin(), tabStops_.end(), false);
        else if (p[0] == 0 && column_ < columns_) tabStops_[std::size_t(column_)] = false;
        else error("TBC " + std::to_string(p[0]) + " here");
        return;
    case 'H':
        ++cursorMoves;
        // Positions arrive counted from 1, with missing or 0 meaning 1: "5;10" is row_ 4, column_
        // 9, and no parameters is the top left.
        row_ = (p.size() > 0 && p[0] > 0 ? p[0] : 1) - 1;
        column_ = (p.size() > 1 && p[1] > 0 ? p[1] : 1) - 1;
        if (row_ >= rows_ || column_ >= columns_) error("cursor moved outside the screen");
        return;
    case 'A':
    case 'B':
    case 'd': {
        ++cursorMoves;
        const int n = p[0] > 0 ? p[0] : 1;
        // 'd' names a row, counted from 1; 'A' and 'B' move up and down from the current one.
        row_ = final == 'd' ? n - 1 : final == 'A' ? row_ - n : row_ + n;
        if (row_ < 0 || row_ >= rows_) error("cursor moved off the screen's top or bottom");
        row_ = std::clamp(row_, 0, rows_ - 1);  // where a terminal would stop it
        return;
    }
    case 'C':
    case 'D':
    case 'G': {
        ++cursorMoves;
        const int n = p[0] > 0 ? p[0] : 1;
        // After a glyph in the last column, column_ is one past it, while a real terminal keeps
        // its cursor on that column. A relative move would then end one column apart: on 80
        // columns, one step left gives 79 here and 78 there. 'G' is absolute and not affected.
        if (final != 'G' && column_ >= columns_) error("relative move from the right edge");
        column_ = final == 'G' ? n - 1 : final == 'D' ? column_ - n : column_ + n;
        if (column_ < 0 || column_ >= columns_) error("cursor moved off the screen's left or right edge");
        column_ = std::clamp(column_, 0, columns_ - 1);
        return;
    }
    case 'J':
        if (p[0] != 2) return error("only 2J is expected");
        // Erasing fills with the current colours, not the default ones. The write counts survive,
        // and the cursor stays where it is.
        for (Cell& c : cells_) c = Cell{U' ', fg_, bg_, false, c.writes};
        return;
    case 'c':
        if (!p.empty() && p[0] != 0) return error("unknown device attributes question " + std::string(parameters));
        // Only counted; no answer is produced here.
        ++questions;
        return;
    default: error("unknown sequence " + std::string(parameters) + final);
    }
}

// Accepts output cut at arbitrary places. A sequence or UTF-8 character that is still incomplete
// breaks out of the loop, stays in held_ and is parsed again from its first byte when more bytes
// arrive.
void AnsiScreen::feed(std::string_view bytes) {
    held_.append(bytes);
    std::size_t i = 0;
    const std::string& h = held_;
    while (i < h.size()) {
        const unsigned char b = h[i];
        if (b == 0x1B) {
            if (i + 1 >= h.size()) break;
            if (h[i + 1] == ']') {
                // OSC, up to BEL or ST.
                std::size_t j = i + 2;
                while (j < h.size() && h[j] != '\a' && !(h[j] == 0x1B && j + 1 < h.size() && h[j + 1] == '\\')) ++j;
                if (j >= h.size() || (h[j] == 0x1B && j + 1 >= h.size())) break;
                osc(std::string_view(h).substr(i + 2, j - i - 2));
                // BEL is one byte, ST is two: escape and backslash.
                i = j + (h[j] == '\a' ? 1 : 2);
                repeatable_.reset();
                continue;
            }
            // ESC H sets a tab stop at the cursor; ESC M moves up one row.
            if (h[i + 1] == 'H' || h[i + 1] == 'M') {
                if (h[i + 1] == 'H') {
                    if (column_ >= columns_) error("tab stop set from the right edge");
                    else tabStops_[std::size_t(column_)] = true;
                } else {
                    ++cursorMoves;
                    if (row_ == 0) error("reverse index at the top would scroll");
                    else --row_;
                }
                i += 2;
                repeatable_.reset();
                continue;
            }
            if (h[i + 1] != '[') {
                error(h[i + 1] == 0x18 ? "escape sequence cut short" : "escape not followed by [");
                i += 2;
                continue;
            }
            std::size_t j = i + 2;
            while (j < h.size() && ((h[j] >= 0x30 && h[j] <= 0x3F))) ++j;
            if (j >= h.size()) break;
            // 0x18 (CAN) in place of the final byte cancels the sequence, so nothing of it is
            // carried out.
            if (h[j] == 0x18) error("control sequence cut short");
            else sequence(std::string_view(h).substr(i + 2, j - i - 2), h[j]);
            i = j + 1;
        } else if (b == 0x18) {
            ++i;  // CAN between sequences: nothing to cancel
        } else if (b == '\t') {
            ++cursorMoves;
            if (column_ >= columns_) error("tab from the right edge");
            int c = column_ + 1;
            while (c < columns_ && !tabStops_[std::size_t(c)]) ++c;
            // Without a further stop the tab ends in the last column: with the initial stops on 80
            // columns, 10 goes to 16 and 72 to 79.
            column_ = std::min(c, columns_ - 1);
            repeatable_.reset();
            ++i;
        } else if (b == '\r') {
            ++cursorMoves;
            column_ = 0;
            repeatable_.reset();
            ++i;
        } else if (b == '\b') {
            repeatable_.reset();
            ++cursorMoves;
            if (column_ >= columns_) error("backspace from the right edge");
            if (column_ == 0) error("backspace at the left edge");
            else --column_;
            ++i;
        } else if (b == '\n') {
            repeatable_.reset();
            ++cursorMoves;
            // Moves down and keeps the column; only '\r' returns to column 0.
            if (row_ + 1 >= rows_) error("line feed at the bottom would scroll");
            else ++row_;
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            error("control byte " + std::to_string(b));
            ++i;
        } else if (b < 0x80) {
            put(b);
            ++i;
        } else {
            // The lead byte tells the length; 0x80 to 0xBF cannot begin a character and gives 0.
            const int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
            if (length == 0) {
                error("stray UTF-8 continuation byte");
                ++i;
                continue;
            }
            int complete = 1;
            while (complete < length && i + complete < h.size() && (h[i + complete] & 0xC0) == 0x80) ++complete;
            if (complete < length && i + complete < h.size()) {
                error("UTF-8 character cut short");
                // Skips only the bytes that belonged together, so the byte that interrupted them
                // is parsed in its own right.
                i += std::size_t(complete);
                continue;
            }
            if (i + length > h.size()) break;
            // The mask leaves the lead byte's payload, 5, 4 or 3 bits for lengths 2, 3 and 4. E2
            // 96 88 starts as 2, becomes 0x96 and then 0x2588.
            char32_t c = b & (0xFF >> (length + 1));
            for (int k = 1; k < length; ++k) c = (c << 6) | (h[i + k] & 0x3F);
            put(c);
            i += length;
        }
    }
    // Only now, because the views given to osc() and sequence() point into held_.
    held_.erase(0, i);
}

// Draws a captured screen, one line of text per row from the top, ignoring lines beyond the last
// row. Colours carry over from line to line.
void AnsiScreen::feedCapture(std::string_view text) {
    int row = 0;
    std::size_t start = 0;
    while (start < text.size() && row < rows_) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        // The cursor is placed directly and the newline is not fed, so these row changes do not
        // count as cursor moves and cannot raise the line feed error on the bottom row.
        row_ = row++;
        column_ = 0;
        feed(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace TestTerminal
