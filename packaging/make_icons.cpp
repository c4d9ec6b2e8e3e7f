// kebabia-icons: writes kebabia's icon (platform/pc/icon.h, drawn from the show's own glyphs and colours) at
// build time, as PNGs of the sizes asked for, each in the design for its size, and as an SVG of the large
// design.
//
//   kebabia-icons DIRECTORY SIZE...   writes DIRECTORY/kebabia.svg and DIRECTORY/SIZExSIZE/kebabia.png
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pc/code_page_font.h"
#include "platform/pc/icon.h"
#include "platform/pc/png_writer.h"

namespace {

using Icon::Dots;

void writePng(const Icon::Pixels& icon, int size, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::vector<std::uint8_t> rgb;
    rgb.reserve(icon.size() * 3);
    for (const Pc::Rgb dot : icon) rgb.insert(rgb.end(), {dot.r, dot.g, dot.b});
    TextPixels::writePng(path.string(), size, size, rgb);
}

// One rectangle per run of a colour along a row.
void writeSvg(const Icon::Pixels& icon, const std::filesystem::path& path) {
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
        const TextPixels::CodePageFont font = TextPixels::builtInCodePageFont();
        std::filesystem::create_directories(directory);
        writeSvg(Icon::largeDesign(font), directory / "kebabia.svg");
        for (int i = 2; i < argc; ++i) {
            const int size = std::atoi(argv[i]);
            if (size < 16 || size > 1024) {
                std::fprintf(stderr, "kebabia-icons: %s is not a size from 16 to 1024\n", argv[i]);
                return 2;
            }
            const std::string name = std::to_string(size) + "x" + std::to_string(size);
            writePng(Icon::drawIcon(font, size), size, directory / name / "kebabia.png");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kebabia-icons: %s\n", e.what());
        return 1;
    }
    return 0;
}
