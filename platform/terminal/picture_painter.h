// The screen as the PC's own dots in a terminal that draws pictures: the pixel function's picture, sent as a
// kitty graphics image (a 16-colour PNG the terminal scales) or as sixel (scaled here, the 16 colours as its
// palette), filling the largest 4:3 area of whole cells that the terminal has, centred, black around it.
// Pure, as the text painter is: the terminal display writes what it appends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/code_page_font.h"
#include "platform/pc/screen_snapshot.h"
#include "platform/pc/text_pixels.h"
#include "platform/terminal/terminal_modes.h"

namespace Terminal {

enum class PictureProtocol : std::uint8_t {
    Kitty,  // kitty's graphics protocol: kitty, WezTerm, Ghostty, Konsole in part
    Sixel,  // DEC's sixel: xterm -ti vt340, mlterm, foot, WezTerm, Windows Terminal
};

const char* pictureProtocolName(PictureProtocol protocol);  // "kitty" or "sixel"

// Where the picture goes: 0-based terminal row and column of its top-left cell, its size in cells, and in
// dots as the terminal shows it (columns x cell width by rows x cell height).
struct PictureArea {
    int top = 0, left = 0, rows = 0, columns = 0;
    int width = 0, height = 0;
    bool empty() const { return rows == 0 || columns == 0; }
    bool operator==(const PictureArea&) const = default;
};

// The largest area of whole cells whose shape is 4:3 to within half a cell's width, among the terminal's
// first `usableRows` rows and within `maxWidth` x `maxHeight` dots, centred on those rows. Empty when not even
// one row of such cells fits.
PictureArea pictureArea(TerminalSize size, CellPixels cell, int usableRows, int maxWidth, int maxHeight);

// The source dot (0..`from` - 1) that dot `to` of `size` shows when `from` dots are scaled to `size`: the
// one under its centre, as a terminal's nearest-dot scaling picks it. Sixel frames are scaled so; kitty
// scales its images so itself.
constexpr int sourceDot(int to, int size, int from) {
    return int((2 * std::int64_t(to) + 1) * from / (2 * std::int64_t(size)));
}

// Each sequence wrapped for tmux's passthrough (ESC P tmux; ... ESC \, every ESC inside doubled), which
// hands it to the terminal outside tmux.
std::string wrapForTmux(std::string_view sequence);

// The sixel colour of a PC colour: whole percent, the protocol's only precision (0x55 and 0xAA are a third
// and two thirds, between two percents: terminals show them within one level).
struct SixelColour {
    int r, g, b;
};
SixelColour sixelColour(Pc::Rgb colour);

// Appends a sixel image of `width` x `height` dots whose dot (x, y) is Pc::Palette[dots(x, y)]: the 16
// colours as its palette, each six-row band written colour by colour in runs, transparent where no colour
// is (every dot has one). `dots` is row-major, width x height.
void appendSixel(std::span<const std::uint8_t> dots, int width, int height, std::string& out);

// Appends the kitty graphics sequences that put `png` into `columns` x `rows` cells at the cursor, replacing
// the image `id` (no reply; the cursor stays), base64 in chunks of 4096, each wrapped for tmux when `tmux`.
// Kitty places the image where the cursor is when the last chunk arrives: `placeFrom` (a cursor move, say)
// goes just before that chunk, inside the same tmux wrapper.
void appendKittyImage(std::span<const std::uint8_t> png, std::uint32_t id, int columns, int rows, bool tmux,
                      std::string& out, std::string_view placeFrom = {});

class PicturePainter {
public:
    // `font` for the pixel function; `tmux`: every picture sequence goes through tmux's passthrough.
    // `maxWidth` x `maxHeight`: the largest picture the terminal takes (0: no limit known).
    PicturePainter(PictureProtocol protocol, TextPixels::CodePageFont font, bool tmux, int maxWidth = 0,
                   int maxHeight = 0);

    PictureProtocol protocol() const { return protocol_; }
    bool throughTmux() const { return tmux_; }
    // The image's id in kitty's protocol.
    static constexpr std::uint32_t ImageId = 0x4B42;

    // Forget what the terminal shows: the next refresh clears it and sends the picture whole.
    void invalidate();
    // The area the last refresh drew into.
    const PictureArea& area() const { return area_; }
    // Where a terminal of `size` with cells of `cell` gets the picture (empty: nowhere).
    PictureArea areaFor(TerminalSize size, CellPixels cell) const;

    // Appends what makes the terminal show `screen`, as one synchronized update, and returns how many bytes;
    // 0, and nothing appended, when the terminal shows it already. The whole terminal is cleared black
    // whenever the area changes. Ends with the cursor at the area's top-left.
    std::size_t refresh(const Pc::ScreenSnapshot& screen, TerminalSize size, CellPixels cell, std::string& out);

    // What takes the picture away before the terminal is given back (kitty keeps images apart from the
    // text); empty for sixel, whose dots go with the alternate screen.
    std::string leaveSequence() const;

    // The frame's cost, for the benchmarks: the pixel function's and the encoder's share of the last refresh.
    struct Timing {
        double pixelsMs = 0, encodeMs = 0;
    };
    const Timing& lastTiming() const { return timing_; }

private:
    // `placeFrom` goes with the sequence that draws, inside its tmux wrapper.
    void encodeKitty(std::string_view placeFrom, std::string& out);
    void encodeSixel(std::string_view placeFrom, std::string& out);

    PictureProtocol protocol_;
    TextPixels::CodePageFont font_;
    bool tmux_;
    int maxWidth_, maxHeight_;

    bool valid_ = false;
    PictureArea area_;
    Pc::ScreenSnapshot shown_;
    Timing timing_;

    std::unique_ptr<TextPixels::IndexPicture> picture_;
    std::vector<std::uint8_t> scaled_;  // sixel: the picture at the area's size
    std::vector<int> columnSource_, rowSource_;
    std::string sixel_;
};

}  // namespace Terminal
