// A screen's rows as text.
#include "platform/pc/screen_text.h"

#include "platform/pc/code_page_437.h"

namespace Pc {

std::vector<std::string> screenLines(const ScreenSnapshot& screen) {
    std::vector<std::string> lines(std::size_t(screen.rows));
    std::size_t used = 0;
    for (int row = 0; row < screen.rows; ++row) {
        std::string& line = lines[std::size_t(row)];
        for (int column = 0; column < Columns; ++column) line.push_back(char(screen.character(row, column)));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
        // Only blank rows after the last written one are dropped: text on rows 0 and 2 alone gives
        // three lines, the middle one empty.
        if (!line.empty()) used = std::size_t(row) + 1;
    }
    lines.resize(used);
    return lines;
}

// Trimming is done on the code page 437 bytes, before conversion; a blank screen gives an empty
// string.
std::string screenTextUtf8(const ScreenSnapshot& screen) {
    std::string text;
    for (const std::string& line : screenLines(screen)) text += cp437ToUtf8(line) + "\n";
    return text;
}

}  // namespace Pc
