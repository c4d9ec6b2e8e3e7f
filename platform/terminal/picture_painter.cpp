// The picture painter: the area, the two protocols' encodings, and the refresh that sends a frame whole.
#include "platform/terminal/picture_painter.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/pc/palette.h"
#include "platform/pc/png_writer.h"

namespace Terminal {

namespace {

// Inside one synchronized update a terminal that has it shows the frame at once, never half of it.
constexpr std::string_view BeginUpdate = "\x1b[?2026h";
constexpr std::string_view EndUpdate = "\x1b[?2026l";
// Black around the picture: the PC's black, whatever the terminal's theme makes of colour 0.
constexpr std::string_view ClearBlack = "\x1b[0;48;2;0;0;0m\x1b[2J";
constexpr std::size_t KittyChunk = 4096;

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

void moveTo(std::string& out, int row, int column) {
    out += "\x1b[";
    appendNumber(out, row + 1);
    out += ';';
    appendNumber(out, column + 1);
    out += 'H';
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One run of a sixel character: "!n" and the character when that is shorter.
void appendRun(std::string& out, char sixel, int count) {
    if (count > 3) {
        out += '!';
        appendNumber(out, count);
        out += sixel;
    } else {
        out.append(std::size_t(count), sixel);
    }
}

}  // namespace

const char* pictureProtocolName(PictureProtocol protocol) {
    return protocol == PictureProtocol::Kitty ? "kitty" : "sixel";
}

PictureArea pictureArea(TerminalSize size, CellPixels cell, int usableRows, int maxWidth, int maxHeight) {
    if (!cell.known() || size.columns <= 0) return {};
    usableRows = std::min(usableRows, size.rows);
    if (maxWidth <= 0) maxWidth = size.columns * cell.width;
    if (maxHeight <= 0) maxHeight = usableRows * cell.height;
    for (int rows = usableRows; rows >= 1; --rows) {
        const int height = rows * cell.height;
        if (height > maxHeight) continue;
        const int columns = int(std::lround(height * 4.0 / 3.0 / cell.width));
        if (columns < 1 || columns > size.columns || columns * cell.width > maxWidth) continue;
        PictureArea area;
        area.rows = rows;
        area.columns = columns;
        area.top = (usableRows - rows) / 2;
        area.left = (size.columns - columns) / 2;
        area.width = columns * cell.width;
        area.height = height;
        return area;
    }
    return {};
}

std::string wrapForTmux(std::string_view sequence) {
    std::string out = "\x1bPtmux;";
    for (const char c : sequence) {
        if (c == '\x1b') out += '\x1b';
        out += c;
    }
    out += "\x1b\\";
    return out;
}

SixelColour sixelColour(Pc::Rgb colour) {
    const auto percent = [](std::uint8_t v) { return int(std::lround(v * 100.0 / 255.0)); };
    return {percent(colour.r), percent(colour.g), percent(colour.b)};
}

void appendSixel(std::span<const std::uint8_t> dots, int width, int height, std::string& out) {
    // P2 = 1: dots no colour sets stay as they are; every dot here gets one.
    out += "\x1bP0;1;0q\"1;1;";
    appendNumber(out, width);
    out += ';';
    appendNumber(out, height);
    for (int i = 0; i < 16; ++i) {
        const SixelColour c = sixelColour(Pc::Palette[std::size_t(i)]);
        out += '#';
        appendNumber(out, i);
        out += ";2;";
        appendNumber(out, c.r);
        out += ';';
        appendNumber(out, c.g);
        out += ';';
        appendNumber(out, c.b);
    }
    // A band's six dot rows as one bit mask per colour and column; then each colour that the band has, from
    // its first column with a dot to its last.
    std::vector<std::uint8_t> masks(std::size_t(16) * width);
    for (int band = 0; band < height; band += 6) {
        std::fill(masks.begin(), masks.end(), 0);
        std::array<int, 16> first, last;
        first.fill(width);
        last.fill(-1);
        const int bandRows = std::min(6, height - band);
        for (int k = 0; k < bandRows; ++k) {
            const std::uint8_t* row = dots.data() + std::size_t(band + k) * width;
            for (int x = 0; x < width; ++x) masks[std::size_t(row[x] & 15) * width + x] |= std::uint8_t(1 << k);
        }
        for (int c = 0; c < 16; ++c) {
            const std::uint8_t* m = masks.data() + std::size_t(c) * width;
            for (int x = 0; x < width; ++x)
                if (m[x]) {
                    first[c] = std::min(first[c], x);
                    last[c] = x;
                }
        }
        bool firstColour = true;
        for (int c = 0; c < 16; ++c) {
            if (last[c] < 0) continue;
            if (!firstColour) out += '$';  // back to the band's start for the next colour
            firstColour = false;
            out += '#';
            appendNumber(out, c);
            const std::uint8_t* m = masks.data() + std::size_t(c) * width;
            // Up to the first dot in empty sixels, then runs.
            if (first[c] > 0) appendRun(out, '?', first[c]);
            for (int x = first[c]; x <= last[c];) {
                int end = x + 1;
                while (end <= last[c] && m[end] == m[x]) ++end;
                appendRun(out, char('?' + m[x]), end - x);
                x = end;
            }
        }
        out += '-';
    }
    out += "\x1b\\";
}

void appendKittyImage(std::span<const std::uint8_t> png, std::uint32_t id, int columns, int rows, bool tmux,
                      std::string& out, std::string_view placeFrom) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    base64.reserve((png.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < png.size(); i += 3) {
        const std::uint32_t n = std::uint32_t(png[i]) << 16 |
                                (i + 1 < png.size() ? std::uint32_t(png[i + 1]) << 8 : 0) |
                                (i + 2 < png.size() ? png[i + 2] : 0);
        base64 += Alphabet[n >> 18 & 63];
        base64 += Alphabet[n >> 12 & 63];
        base64 += i + 1 < png.size() ? Alphabet[n >> 6 & 63] : '=';
        base64 += i + 2 < png.size() ? Alphabet[n & 63] : '=';
    }
    std::string chunk;
    for (std::size_t at = 0; at < base64.size() || at == 0; at += KittyChunk) {
        const bool more = at + KittyChunk < base64.size();
        chunk = more ? "" : placeFrom;
        chunk += "\x1b_G";
        if (at == 0) {
            // Transmit and show, replacing image `id`; quiet; the cursor does not move; scaled into the cells.
            chunk += "a=T,f=100,q=2,C=1,i=" + std::to_string(id) + ",c=" + std::to_string(columns) +
                     ",r=" + std::to_string(rows) + ",";
        }
        chunk += more ? "m=1;" : "m=0;";
        chunk.append(base64, at, KittyChunk);
        chunk += "\x1b\\";
        out += tmux ? wrapForTmux(chunk) : chunk;
        if (!more) break;
    }
}

PicturePainter::PicturePainter(PictureProtocol protocol, TextPixels::CodePageFont font, bool tmux, int maxWidth,
                               int maxHeight)
    : protocol_(protocol),
      font_(std::move(font)),
      tmux_(tmux),
      maxWidth_(maxWidth),
      maxHeight_(maxHeight),
      picture_(std::make_unique<TextPixels::IndexPicture>()) {}

void PicturePainter::invalidate() { valid_ = false; }

PictureArea PicturePainter::areaFor(TerminalSize size, CellPixels cell) const {
    // A sixel image that reaches the terminal's last row scrolls the screen (the cursor goes below it):
    // the last row stays black.
    const int usable = protocol_ == PictureProtocol::Sixel ? size.rows - 1 : size.rows;
    return pictureArea(size, cell, usable, maxWidth_, maxHeight_);
}

std::size_t PicturePainter::refresh(const Pc::ScreenSnapshot& screen, TerminalSize size, CellPixels cell,
                                    std::string& out) {
    const PictureArea area = areaFor(size, cell);
    if (valid_ && area == area_ && screen == shown_) return 0;
    const std::size_t before = out.size();
    out += BeginUpdate;
    if (!valid_ || !(area == area_)) out += ClearBlack;
    area_ = area;
    shown_ = screen;
    valid_ = true;
    timing_ = {};
    if (!area.empty()) {
        const auto start = std::chrono::steady_clock::now();
        TextPixels::renderSnapshot(screen, font_, *picture_);
        timing_.pixelsMs = millisecondsSince(start);
        moveTo(out, area.top, area.left);
        // tmux passes the picture on as it is, to wherever the outer terminal's cursor is then. After every
        // passthrough sequence tmux 3.3 resets what it knows of the outer terminal (its attributes, modes and
        // scroll region, the cursor homed), and puts the cursor where the pane's is only when it next draws:
        // a cursor move in a wrapper of its own is undone before the picture's next sequence arrives. So the
        // move travels inside the wrapper of the sequence that draws (a kitty image's last chunk, the sixel),
        // in the outer terminal's rows and columns, taking the pane to be at its top-left (a window of one
        // pane, its status line below it or off). No program inside tmux can ask where its pane is.
        std::string corner;
        if (tmux_) moveTo(corner, area.top, area.left);
        const auto encoding = std::chrono::steady_clock::now();
        if (protocol_ == PictureProtocol::Kitty) encodeKitty(corner, out);
        else encodeSixel(corner, out);
        timing_.encodeMs = millisecondsSince(encoding);
        moveTo(out, area.top, area.left);
    }
    out += EndUpdate;
    return out.size() - before;
}

void PicturePainter::encodeKitty(std::string_view placeFrom, std::string& out) {
    const std::vector<std::uint8_t> png =
        TextPixels::encodeIndexedPng(TextPixels::Width, TextPixels::Height, *picture_, Pc::Palette);
    appendKittyImage(png, ImageId, area_.columns, area_.rows, tmux_, out, placeFrom);
}

void PicturePainter::encodeSixel(std::string_view placeFrom, std::string& out) {
    const int width = area_.width, height = area_.height;
    if (int(columnSource_.size()) != width || int(rowSource_.size()) != height) {
        columnSource_.resize(std::size_t(width));
        rowSource_.resize(std::size_t(height));
        for (int x = 0; x < width; ++x) columnSource_[std::size_t(x)] = sourceDot(x, width, TextPixels::Width);
        for (int y = 0; y < height; ++y) rowSource_[std::size_t(y)] = sourceDot(y, height, TextPixels::Height);
    }
    scaled_.resize(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = picture_->data() + std::size_t(rowSource_[std::size_t(y)]) * TextPixels::Width;
        std::uint8_t* to = scaled_.data() + std::size_t(y) * width;
        if (y > 0 && rowSource_[std::size_t(y)] == rowSource_[std::size_t(y) - 1]) {
            std::copy_n(to - width, width, to);
            continue;
        }
        for (int x = 0; x < width; ++x) to[x] = from[columnSource_[std::size_t(x)]];
    }
    sixel_.assign(placeFrom);
    appendSixel(scaled_, width, height, sixel_);
    out += tmux_ ? wrapForTmux(sixel_) : sixel_;
}

std::string PicturePainter::leaveSequence() const {
    if (protocol_ != PictureProtocol::Kitty) return "";
    const std::string remove = "\x1b_Ga=d,d=I,q=2,i=" + std::to_string(ImageId) + "\x1b\\";
    return tmux_ ? wrapForTmux(remove) : remove;
}

}  // namespace Terminal
