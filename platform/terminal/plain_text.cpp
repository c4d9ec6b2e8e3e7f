// Plain text, row by row.
#include "platform/terminal/plain_text.h"

#include <algorithm>
#include <vector>

#include "platform/pc/code_page_437.h"
#include "platform/pc/screen_text.h"

namespace Terminal {

// Resumes at the saved row and column, so text already written is never sent again, even if the
// screen changes it later.
std::string PlainTextWriter::next(const Pc::ScreenSnapshot& screen, bool final) {
    const std::vector<std::string> lines = Pc::screenLines(screen);
    std::string out;
    for (int row = row_; row < int(lines.size()); ++row) {
        std::string_view line = lines[std::size_t(row)];
        // Clamped because the row may have become shorter since; column_ counts code page 437
        // bytes, not UTF-8.
        line.remove_prefix(std::min(line.size(), row == row_ ? column_ : std::size_t{0}));
        out += Pc::cp437ToUtf8(line);
        // cursorRow counts from 1: at 3, row 2 stays open.
        if (!final && row >= screen.cursorRow - 1) {
            column_ = lines[std::size_t(row)].size();
            row_ = row;
            break;
        }
        out += "\r\n";
        row_ = row + 1;
        column_ = 0;
    }
    return out;
}

}  // namespace Terminal
