// kebabia-icons: draws kebabia's icon at build time from the show's own glyphs and colours, through the
// pixel function, and writes it as PNGs of the sizes asked for and as an SVG.
//
// The icon is 32 x 32 dots: 4 x 4 cells of the fire's light shade in its colours, and over them the letter the
// show starts with, twice as large, white with a dark shadow.
//
//   kebabia-icons DIRECTORY SIZE...   writes DIRECTORY/kebabia.svg and DIRECTORY/SIZExSIZE/kebabia.png
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/code_page_font.h"
#include "platform/pc/palette.h"
#include "platform/pc/png_writer.h"
#include "platform/pc/text_pixels.h"

namespace {

constexpr int Dots = 32;  // 4 x 4 cells of 8 x 8 dots
constexpr int Cells = Dots / 8;
constexpr std::uint8_t LightShade = 0xB0;
// Fire colours, light shade on red or black: cooler towards the top, as the fire burns upwards.
constexpr std::uint8_t FireCells[Cells][Cells] = {
    {0x04, 0x0C, 0x04, 0x04},
    {0x4C, 0x04, 0x4C, 0x0C},
    {0x4E, 0x4C, 0x4E, 0x4C},
    {0x7E, 0x4E, 0x7E, 0x4E},
};
constexpr std::uint8_t Letter = 'k', LetterColour = 0x0F, ShadowColour = 0x00;
constexpr int LetterScale = 2, LetterX = 9, LetterY = 8;  // the letter's top-left dot, at twice its size

using Icon = std::vector<Pc::Rgb>;  // Dots x Dots, row-major

Icon drawIcon(const TextPixels::CodePageFont& font) {
    // The cells on a 50-row screen (8-line cells): the shades in the top-left corner, and the letter beside
    // them, black on grey so that its dots can be told from its background.
    std::vector<std::uint8_t> cells(80 * 50 * 2, 0);
    for (int r = 0; r < Cells; ++r)
        for (int c = 0; c < Cells; ++c) {
            cells[std::size_t(2 * (r * 80 + c))] = LightShade;
            cells[std::size_t(2 * (r * 80 + c) + 1)] = FireCells[r][c];
        }
    cells[2 * Cells] = Letter;
    cells[2 * Cells + 1] = 0x70;
    auto picture = std::make_unique<TextPixels::Picture>();
    TextPixels::renderScreen(cells, 50, font, *picture);

    // A cell is nine dots wide; the ninth is background for these characters and is left out.
    auto cellDot = [&](int column, int x, int y) {
        return TextPixels::pixelAt(*picture, column * TextPixels::CellWidth + x, y);
    };
    auto letterAt = [&](int x, int y) {
        const int gx = (x - LetterX) / LetterScale, gy = (y - LetterY) / LetterScale;
        return x >= LetterX && y >= LetterY && gx < 8 && gy < 8 && cellDot(Cells, gx, gy) == Pc::Palette[0];
    };
    Icon icon(Dots * Dots);
    for (int y = 0; y < Dots; ++y)
        for (int x = 0; x < Dots; ++x) {
            Pc::Rgb dot = cellDot(x / 8, x % 8, y);
            if (letterAt(x, y)) dot = Pc::Palette[LetterColour];
            else if (letterAt(x - 1, y - 1) || letterAt(x - 1, y) || letterAt(x, y - 1))
                dot = Pc::Palette[ShadowColour];
            icon[std::size_t(y * Dots + x)] = dot;
        }
    return icon;
}

// The icon at `size` pixels: each pixel the average of the dots it covers, so whole multiples of the icon's
// size keep every dot a square block, and the sizes between blend only at the blocks' edges.
std::vector<std::uint8_t> scaled(const Icon& icon, int size) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t(size) * size * 3);
    const double step = double(Dots) / size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double sum[3] = {0, 0, 0}, area = 0;
            const double x0 = x * step, x1 = x0 + step, y0 = y * step, y1 = y0 + step;
            for (int dy = int(y0); dy < Dots && dy < y1; ++dy)
                for (int dx = int(x0); dx < Dots && dx < x1; ++dx) {
                    const double w = (std::min<double>(dx + 1, x1) - std::max<double>(dx, x0)) *
                                     (std::min<double>(dy + 1, y1) - std::max<double>(dy, y0));
                    const Pc::Rgb dot = icon[std::size_t(dy * Dots + dx)];
                    sum[0] += w * dot.r, sum[1] += w * dot.g, sum[2] += w * dot.b;
                    area += w;
                }
            for (double channel : sum) rgb.push_back(std::uint8_t(std::lround(channel / area)));
        }
    return rgb;
}

void writePng(const Icon& icon, int size, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    TextPixels::writePng(path.string(), size, size, scaled(icon, size));
}

// One rectangle per run of a colour along a row.
void writeSvg(const Icon& icon, const std::filesystem::path& path) {
    std::ofstream out(path);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 32 32\""
           " shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < Dots; ++y)
        for (int x = 0; x < Dots;) {
            const Pc::Rgb dot = icon[std::size_t(y * Dots + x)];
            int run = 1;
            while (x + run < Dots && icon[std::size_t(y * Dots + x + run)] == dot) ++run;
            char colour[8];
            std::snprintf(colour, sizeof colour, "#%06x", unsigned(dot.packed()));
            out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << run << "\" height=\"1\" fill=\"" << colour
                << "\"/>\n";
            x += run;
        }
    out << "</svg>\n";
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: kebabia-icons DIRECTORY SIZE...  (each SIZE from 16 to 1024)\n", stderr);
        return 2;
    }
    try {
        const std::filesystem::path directory = argv[1];
        const Icon icon = drawIcon(TextPixels::builtInCodePageFont());
        std::filesystem::create_directories(directory);
        writeSvg(icon, directory / "kebabia.svg");
        for (int i = 2; i < argc; ++i) {
            const int size = std::atoi(argv[i]);
            if (size < 16 || size > 1024) {
                std::fprintf(stderr, "kebabia-icons: %s is not a size from 16 to 1024\n", argv[i]);
                return 2;
            }
            const std::string name = std::to_string(size) + "x" + std::to_string(size);
            writePng(icon, size, directory / name / "kebabia.png");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kebabia-icons: %s\n", e.what());
        return 1;
    }
    return 0;
}
