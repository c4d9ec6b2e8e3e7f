// The picture painter's pieces: the area, tmux's wrapping, and both encodings read back dot for dot against
// the pixel function (the PNG inflated, the sixel decoded).
#include "platform/terminal/picture_painter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/png_writer.h"

namespace {

using Terminal::PictureArea;
using Terminal::pictureArea;

// Sizes are given as rows then columns, cells as width then height. The rows come first and the
// columns are rounded to the nearest: 22 rows of 18 make 396 pixels, 4/3 of that is 528, and 528 /
// 9 = 58.7 gives 59 columns, 531 pixels. The 12 columns left over put the left edge at 6.
TEST(PicturePainter, TheLargestFourByThreeAreaOfWholeCellsCentred) {
    // `usable` is the number of rows the picture may take, and a largest width or height of 0 sets
    // no limit. With 1000 x 1000 and cells of 10 x 20, 38 rows would need 101 columns, 1010
    // pixels, so 37 rows and 99 columns are the most that fit.
    const struct {
        const char* what;
        Terminal::TerminalSize size;
        Terminal::CellPixels cell;
        int usable, maxWidth, maxHeight;
        PictureArea expected;
    } cases[] = {
        {"kitty 71 x 22 of 9 x 18", {22, 71}, {9, 18}, 22, 0, 0, {0, 6, 22, 59, 531, 396}},
        {"xterm 80 x 24 of 6 x 13, the last row kept out", {24, 80}, {6, 13}, 23, 0, 0, {0, 7, 23, 66, 396, 299}},
        {"a wide terminal: centred across", {30, 200}, {8, 16}, 30, 0, 0, {0, 60, 30, 80, 640, 480}},
        {"a narrow one: fewer rows, centred down", {50, 40}, {8, 16}, 50, 0, 0, {17, 0, 15, 40, 320, 240}},
        {"within the largest picture", {100, 300}, {10, 20}, 100, 1000, 1000, {31, 100, 37, 99, 990, 740}},
        {"no cell size: nowhere", {24, 80}, {0, 0}, 24, 0, 0, {}},
    };
    for (const auto& c : cases) {
        const PictureArea area = pictureArea(c.size, c.cell, c.usable, c.maxWidth, c.maxHeight);
        EXPECT_EQ(area, c.expected) << c.what << ": " << area.top << "," << area.left << " " << area.rows << "x"
                                    << area.columns << " " << area.width << "x" << area.height;
        // An empty area has height 0 and no ratio to check.
        if (!area.empty()) {
            // Rounding to whole columns puts the width off by at most half a cell, which is the
            // tolerance once divided by the height: 531 / 396 is 0.008 from 4/3, with 0.011
            // allowed.
            EXPECT_NEAR(double(area.width) / area.height, 4.0 / 3.0, c.cell.width / 2.0 / area.height) << c.what;
        }
    }
}

TEST(PicturePainter, TmuxPassesOnWhatItWrapsWithEveryEscapeDoubled) {
    // The Escape of the inner ST is doubled too; left single, it would end the wrapper early and
    // tmux would take the rest as its own.
    EXPECT_EQ(Terminal::wrapForTmux("\x1b_Ga=d\x1b\\"), "\x1bPtmux;\x1b\x1b_Ga=d\x1b\x1b\\\x1b\\");
}

// A screen of every character in every colour pair, as a picture.
Pc::ScreenSnapshot everything() {
    Pc::ScreenSnapshot screen;
    screen.rows = 50;
    // Without a cursor the picture depends on the cells alone.
    screen.cursorVisible = false;
    // 50 rows of 80 cells, each a character byte followed by its attribute. Both wrap at 256, and
    // as 7 is odd the attribute takes all 256 values while the character does: cell 300 holds
    // character 44 with attribute 52.
    for (int n = 0; n < 4000; ++n)
        screen.cells[std::size_t(2 * n)] = std::uint8_t(n), screen.cells[std::size_t(2 * n + 1)] = std::uint8_t(n * 7);
    return screen;
}

// A sequence that draws a picture in the terminal outside tmux, and where that terminal's cursor (0-based)
// was when it arrived.
struct Drawn {
    std::string sequence;
    int row = 0, column = 0;
};

// What the terminal outside tmux 3.3 gets of `out`: only what the passthrough wrappers hold (the pane's own
// sequences are tmux's to draw when it likes), with its cursor homed after each wrapper, as tmux resets its
// state of that terminal after every passthrough sequence. The sequences that draw: a kitty image's last
// chunk (kitty places the image then) and a sixel image.
std::vector<Drawn> drawnThroughTmux(std::string_view out) {
    std::vector<Drawn> drawn;
    constexpr std::string_view Start = "\x1bPtmux;";
    // After a wrapper `at` stands on its closing ST, so the next search goes on from there, and
    // whatever lies between wrappers is passed over.
    for (std::size_t at = out.find(Start); at != std::string_view::npos; at = out.find(Start, at)) {
        std::string inner;
        for (at += Start.size(); at + 1 < out.size(); ++at) {
            // This test must come before the one for a doubled Escape. An inner ST arrives as
            // Escape, Escape, backslash: the first Escape is followed by another, so it is no end.
            if (out[at] == '\x1b' && out[at + 1] == '\\') break;
            // Skips the first of the pair and keeps the second. As both are used up together, the
            // second is never looked at with the backslash behind it, which would pass for the
            // wrapper's end.
            if (out[at] == '\x1b') ++at;  // doubled
            inner += out[at];
        }
        int row = 0, column = 0;  // homed by tmux after the wrapper before
        for (std::size_t i = 0; i < inner.size();) {
            if (inner.compare(i, 2, "\x1b[") == 0) {
                // Finds the final byte after the numbers; only 'H' moves the cursor here, and
                // other sequences are stepped over.
                const std::size_t end = inner.find_first_not_of("0123456789;", i + 2);
                if (end != std::string::npos && inner[end] == 'H') {
                    const std::string numbers = inner.substr(i + 2, end - i - 2);
                    // stoi stops at the ';', so "1;7" gives row 0 here and column 6 below, counted
                    // from 0. The move must spell out its numbers, as stoi throws on an empty
                    // string.
                    row = std::stoi(numbers) - 1;
                    column = std::stoi(numbers.substr(numbers.find(';') + 1)) - 1;
                }
                i = end == std::string::npos ? inner.size() : end + 1;
                continue;
            }
            if (inner.compare(i, 3, "\x1b_G") == 0 || inner.compare(i, 2, "\x1bP") == 0) {
                // A sequence without its ST runs to the end of the wrapper; `end + 2` then lies
                // past the end, and the loop stops.
                const std::size_t end = std::min(inner.find("\x1b\\", i), inner.size());
                const std::string sequence = inner.substr(i, end + 2 - i);
                const bool sixel = sequence[1] == 'P' && sequence.find('q') != std::string::npos;
                // Every kitty chunk but the last says m=1, so a sequence without it completes the
                // image, whether it says m=0 or has no m at all.
                const bool kittyLast = sequence[1] == '_' && sequence.find("m=1;") == std::string::npos;
                if (sixel || kittyLast) drawn.push_back({sequence, row, column});
                i = end + 2;
                continue;
            }
            ++i;
        }
    }
    return drawn;
}

// Through tmux the picture reaches the outer terminal with its cursor at the area's corner, taking the pane to
// be at the window's top-left: the move goes in the same wrapper as the sequence that draws.
TEST(PicturePainter, ThroughTmuxThePictureIsDrawnFromTheAreasCorner) {
    const TextPixels::CodePageFont font = TextPixels::codePageFont();
    // The first two areas are offset across and the third down, so a move that loses either its
    // row or its column is caught.
    const struct {
        const char* what;
        Terminal::PictureProtocol protocol;
        Terminal::TerminalSize size;
        Terminal::CellPixels cell;
    } cases[] = {
        {"kitty 71 x 22", Terminal::PictureProtocol::Kitty, {22, 71}, {9, 18}},
        {"sixel 80 x 24", Terminal::PictureProtocol::Sixel, {24, 80}, {6, 13}},
        {"sixel, centred down", Terminal::PictureProtocol::Sixel, {60, 40}, {8, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Terminal::PicturePainter painter(c.protocol, font, true);
        std::string out;
        ASSERT_GT(painter.refresh(everything(), c.size, c.cell, out), 0u);
        const PictureArea& area = painter.area();
        ASSERT_GT(area.top + area.left, 0) << "a corner that homing would hit by chance";
        const std::vector<Drawn> drawn = drawnThroughTmux(out);
        // Asserted because drawn[0] is read next.
        ASSERT_EQ(drawn.size(), 1u) << "one picture a frame";
        EXPECT_EQ(drawn[0].row, area.top);
        EXPECT_EQ(drawn[0].column, area.left);
    }
}

// The dots of a 4-bit palette PNG of `width` x `height`.
std::vector<std::uint8_t> readIndexedPng(const std::vector<std::uint8_t>& png, int width, int height) {
    std::vector<std::uint8_t> packed;
    // Starts after the 8 bytes of the PNG signature. Each chunk is a big-endian length, a
    // four-letter type, the data and a checksum, hence the 12 bytes added to the length to reach
    // the next one.
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = std::size_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        // The image data is one zlib stream that may be split over several IDAT chunks, so the
        // pieces are joined before inflating.
        if (std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8) == "IDAT")
            packed.insert(packed.end(), png.begin() + long(at) + 8, png.begin() + long(at + 8 + length));
        at += 12 + length;
    }
    // Two dots share a byte, and each row starts with a filter byte: 720 dots take 361 bytes, and
    // 400 rows take 144,400. The width must be even.
    std::vector<std::uint8_t> raw(std::size_t(height) * (width / 2 + 1));
    uLongf size = uLongf(raw.size());
    EXPECT_EQ(uncompress(raw.data(), &size, packed.data(), uLong(packed.size())), Z_OK);
    std::vector<std::uint8_t> dots;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = raw.data() + std::size_t(y) * (width / 2 + 1);
        // Filter 0 stores the bytes as they are; with another one they would have to be rebuilt
        // from their neighbours before they could be read as dots.
        EXPECT_EQ(row[0], 0) << "unfiltered";
        // The left dot of each pair is in the high four bits.
        for (int i = 0; i < width / 2; ++i)
            dots.insert(dots.end(), {std::uint8_t(row[1 + i] >> 4), std::uint8_t(row[1 + i] & 15)});
    }
    return dots;
}

TEST(PicturePainter, ThePngHoldsThePixelFunctionsDots) {
    const TextPixels::CodePageFont font = TextPixels::codePageFont();
    auto picture = std::make_unique<TextPixels::IndexPicture>();
    TextPixels::renderSnapshot(everything(), font, *picture);
    const auto png = TextPixels::encodeIndexedPng(720, 400, *picture, Pc::Palette);
    const std::vector<std::uint8_t> dots = readIndexedPng(png, 720, 400);
    EXPECT_TRUE(std::equal(dots.begin(), dots.end(), picture->begin()));
    // The RGB picture and the index picture are one picture.
    auto rgb = std::make_unique<TextPixels::Picture>();
    TextPixels::renderSnapshot(everything(), font, *rgb);
    // Comparing 289 of the 288,000 dots is enough here. A step of 997 goes one row down and 277
    // columns across, so the samples spread over the width instead of staying in a few columns.
    for (std::size_t n = 0; n < picture->size(); n += 997)
        EXPECT_EQ(TextPixels::pixelAt(*rgb, int(n % 720), int(n / 720)), Pc::Palette[(*picture)[n]]) << n;
}

// Decodes the sixel image the painter wrote: its palette and its dots, as a terminal reads them.
struct Sixel {
    int width = 0, height = 0;
    std::vector<int> dots;  // colour register, -1 where none was drawn
    // The channels are percentages from 0 to 100, as sixel gives them, not bytes.
    std::array<Terminal::SixelColour, 16> palette{};
};
// Reads only what the painter is expected to write: the raster attributes must follow the 'q' at
// once, since the size of the dot array comes from them.
Sixel decodeSixel(std::string_view s) {
    Sixel image;
    const std::size_t q = s.find('q');
    std::size_t at = q + 1;
    // Reads decimal digits and stops on the first other character, which the caller steps over; no
    // digits give 0.
    const auto number = [&] {
        int n = 0;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') n = n * 10 + (s[at++] - '0');
        return n;
    };
    ++at;  // '"'
    // The two numbers of the pixel's aspect ratio are skipped to get to the width and height.
    number(), ++at, number(), ++at;
    image.width = number(), ++at;
    image.height = number();
    // -1 matches no palette index, so a dot the image never draws counts as wrong in the
    // comparison later.
    image.dots.assign(std::size_t(image.width) * image.height, -1);
    // `band` is the top row of the current strip of six rows.
    int colour = 0, x = 0, band = 0;
    while (at < s.size() && s[at] != '\x1b') {
        const char c = s[at];
        if (c == '#') {
            ++at;
            colour = number();
            // "#n" alone selects a register; with a ';' it also defines it, and the number skipped
            // first is the colour system.
            if (at < s.size() && s[at] == ';') {
                ++at, number(), ++at;
                image.palette[std::size_t(colour)].r = number(), ++at;
                image.palette[std::size_t(colour)].g = number(), ++at;
                image.palette[std::size_t(colour)].b = number();
            }
            continue;
        }
        // "!n" repeats the one character after it, which is read below.
        int repeat = 1;
        if (c == '!') {
            ++at;
            repeat = number();
        }
        const char sixel = s[at++];
        // '$' goes back to the left edge of the same strip, so that the next colour can be laid
        // over it, and '-' starts the next strip. Any other character less '?' is six bits with
        // the lowest on top: 'B' is 3, the upper two dots. At a height of 299 the last strip has
        // only five rows inside the image, which is why the row is checked.
        if (sixel == '$') x = 0;
        else if (sixel == '-') x = 0, band += 6;
        else
            for (int r = 0; r < repeat; ++r, ++x)
                for (int k = 0; k < 6; ++k)
                    if ((sixel - '?') >> k & 1 && band + k < image.height && x < image.width)
                        image.dots[std::size_t(band + k) * image.width + x] = colour;
    }
    return image;
}

TEST(PicturePainter, SixelFramesAreThePixelFunctionsDotsScaledAndWrappedForTmux) {
    const TextPixels::CodePageFont font = TextPixels::codePageFont();
    auto picture = std::make_unique<TextPixels::IndexPicture>();
    const Pc::ScreenSnapshot screen = everything();
    TextPixels::renderSnapshot(screen, font, *picture);
    for (const bool tmux : {false, true}) {
        SCOPED_TRACE(tmux ? "through tmux" : "direct");
        Terminal::PicturePainter painter(Terminal::PictureProtocol::Sixel, font, tmux);
        std::string out;
        ASSERT_GT(painter.refresh(screen, {24, 80}, {6, 13}, out), 0u);
        // The same screen, size and cell again add nothing, so `out` still holds exactly one frame
        // for the decoding below.
        EXPECT_EQ(painter.refresh(screen, {24, 80}, {6, 13}, out), 0u) << "nothing new: nothing sent";
        std::string sixel = out;
        if (tmux) {
            const std::vector<Drawn> drawn = drawnThroughTmux(out);
            ASSERT_EQ(drawn.size(), 1u);
            // The unwrapped sequence is decoded, as its Escapes are single again.
            sixel = drawn[0].sequence;
        }
        // Starts at the DCS introducer, leaving out the cursor move written before the image.
        const Sixel image = decodeSixel(sixel.substr(sixel.find("\x1bP")));
        ASSERT_EQ(image.width, 396);
        ASSERT_EQ(image.height, 299);
        // The wrong dots are counted and checked once, so that a broken scaling gives one failure
        // and not up to 118,404. For each dot of the scaled image, sourceDot names the row of 400
        // and the column of 720 it was taken from.
        std::size_t off = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                off += image.dots[std::size_t(y) * image.width + x] !=
                       (*picture)[std::size_t(Terminal::sourceDot(y, 299, 400)) * 720 +
                                  std::size_t(Terminal::sourceDot(x, 396, 720))];
        EXPECT_EQ(off, 0u);
        for (int i = 0; i < 16; ++i) {
            const Pc::Rgb want = Pc::Palette[std::size_t(i)];
            // A whole percentage is up to 0.5 off, which is 1.275 on the scale of 255, hence the
            // 1.3. A channel of 170 is 66.7 percent, sent as 67, and reads back as 170.85.
            EXPECT_NEAR(image.palette[std::size_t(i)].r * 2.55, want.r, 1.3);
            EXPECT_NEAR(image.palette[std::size_t(i)].b * 2.55, want.b, 1.3);
        }
        EXPECT_EQ(painter.leaveSequence(), "") << "sixel dots go with the alternate screen";
    }
}

TEST(PicturePainter, KittyFramesReplaceOneImageInChunksAndLeavingDeletesIt) {
    const TextPixels::CodePageFont font = TextPixels::codePageFont();
    Terminal::PicturePainter painter(Terminal::PictureProtocol::Kitty, font, false);
    std::string out;
    painter.refresh(everything(), {22, 71}, {9, 18}, out);
    // The move is counted from 1, so the area's corner at row 0, column 6 is "1;7"; c and r are
    // the area's 59 columns and 22 rows, which the terminal scales the PNG to. q=2 keeps the
    // terminal from answering each frame among the keys, and C=1 leaves the cursor where it was.
    EXPECT_NE(out.find("\x1b[1;7H\x1b_Ga=T,f=100,q=2,C=1,i=19266,c=59,r=22,m=1;"), std::string::npos)
        << out.substr(0, 120);
    std::size_t chunks = 0;
    // The ++at steps off the chunk just found; without it the search would find the same one for
    // ever.
    for (std::size_t at = 0; (at = out.find("\x1b_G", at)) != std::string::npos; ++at, ++chunks) {
        const std::size_t end = out.find("\x1b\\", at);
        const std::size_t data = out.find(';', at) + 1;
        // The protocol allows at most 4096 bytes of encoded data in a chunk, counted here from the
        // ';' to the ST.
        EXPECT_LE(end - data, 4096u);
    }
    EXPECT_GT(chunks, 1u);
    EXPECT_NE(out.find("m=0;"), std::string::npos) << "the last chunk says so";
    // The number must be the one the frames were sent with, or the picture would stay on the
    // screen after leaving.
    EXPECT_EQ(painter.leaveSequence(), "\x1b_Ga=d,d=I,q=2,i=19266\x1b\\");
}

}  // namespace
