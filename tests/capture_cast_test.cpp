// The terminal cast read back: its header, its events in the show's time, and their bytes replayed through the
// tests' own terminal, which after each frame's event shows that frame's cells as the terminal painter shows
// them, in each colour mode, and after the last the farewell's text on a terminal given back; and asciinema's
// own player plays it through.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/pc/code_page_437.h"
#include "platform/pc/palette.h"
#include "platform/terminal/colour_mode.h"
#include "recording/cast_file.h"
#include "tests/support/ansi_screen.h"
#include "tests/support/capture_runs.h"

namespace {

using namespace CaptureRuns;
using Terminal::ColourMode;
using TestTerminal::AnsiScreen;
using TestTerminal::Colour;

struct Event {
    std::string time, kind, data;
};

struct Cast {
    std::string header;
    std::vector<Event> events;
    std::string error;  // what could not be read, "" when all could
};

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// A JSON string starting at text[at] (its opening quote), decoded; `at` ends after its closing quote. False
// when it is not one.
bool readString(const std::string& text, std::size_t& at, std::string& out) {
    if (at >= text.size() || text[at] != '"') return false;
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20) return false;  // raw control characters are not JSON
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++at >= text.size()) return false;
        switch (text[at]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            if (at + 4 >= text.size()) return false;
            const char32_t unit = char32_t(std::stoul(text.substr(at + 1, 4), nullptr, 16));
            at += 4;
            appendUtf8(out, unit);  // the painter's bytes are below U+0080 or raw UTF-8: no surrogates
            break;
        }
        default: return false;
        }
    }
    return false;
}

// An asciicast v2 file: the header line, and each event line [time, "kind", "data"].
Cast readCast(const fs::path& path) {
    Cast cast;
    const std::vector<std::string> all = lines(readWholeFile(path));
    if (all.empty()) {
        cast.error = "empty";
        return cast;
    }
    cast.header = all[0];
    for (std::size_t n = 1; n < all.size(); ++n) {
        const std::string& line = all[n];
        Event event;
        const std::size_t comma = line.find(',');
        std::size_t at = comma + 2;
        if (line.size() < 2 || line[0] != '[' || comma == std::string::npos || !readString(line, at, event.kind) ||
            line.compare(at, 2, ", ") != 0 || !readString(line, at += 2, event.data) || line.substr(at) != "]") {
            cast.error = "line " + std::to_string(n + 1) + ": " + line.substr(0, 80);
            return cast;
        }
        event.time = line.substr(1, comma - 1);
        cast.events.push_back(std::move(event));
    }
    return cast;
}

// Does `shown` show PC colour `pc` as the painter asks for it in `mode`? (A background's is 0-7.)
bool showsColour(const Colour& shown, int pc, ColourMode mode) {
    switch (mode) {
    case ColourMode::TrueColour:
        return shown.kind == Colour::Kind::Rgb && shown.value == Pc::Palette[std::size_t(pc)].packed();
    case ColourMode::Palette256:
        return shown.kind == Colour::Kind::Indexed && shown.value == Terminal::PcColour256[std::size_t(pc)];
    case ColourMode::Ansi16:
        return shown.kind == Colour::Kind::Indexed &&
               int(shown.value) == Terminal::ansiColour(pc & 7) + (pc & 8 ? 8 : 0);
    }
    return false;
}

// The cells where the terminal differs from `cells` (80 x 50, from the top-left), the first few.
std::string differences(const AnsiScreen& terminal, const std::string& cells, ColourMode mode) {
    std::string out;
    int count = 0;
    for (int r = 0; r < 50; ++r) {
        for (int c = 0; c < 80; ++c) {
            const auto ch = std::uint8_t(cells[std::size_t(2 * (r * 80 + c))]);
            const auto at = std::uint8_t(cells[std::size_t(2 * (r * 80 + c) + 1)]);
            const auto shows = [mode](const Colour& shown, int pc) { return showsColour(shown, pc, mode); };
            const bool same = TestTerminal::showsPcCell(terminal.at(r, c), ch, at, shows);
            if (!same && count++ < 4) out += "cell (" + std::to_string(r) + ", " + std::to_string(c) + ") differs; ";
        }
    }
    return out;
}

using Cast_ = CaptureTest;

TEST_F(Cast_, ReplaysFrameByFrameInEachColourMode) {
    const struct {
        const char* option;
        ColourMode mode;
        const char* term;
    } modes[] = {
        {"24bit", ColourMode::TrueColour, "xterm-256color"},
        {"256", ColourMode::Palette256, "xterm-256color"},
        {"16", ColourMode::Ansi16, "xterm"},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.option);
        const Ran ran = capture(std::string("--cells c --log l --final f --cast s.cast --colours ") + m.option, directory);
        ASSERT_EQ(ran.status, 0) << ran.output;
        const std::vector<std::string> cells = readCells(directory / "c");
        const std::vector<std::string> log = lines(readWholeFile(directory / "l"));
        const std::string final = readWholeFile(directory / "f");
        ASSERT_EQ(cells.size(), 1024u);
        const Cast cast = readCast(directory / "s.cast");
        ASSERT_EQ(cast.error, "");
        ASSERT_FALSE(cast.events.empty());
        EXPECT_EQ(cast.header, "{\"version\": 2, \"width\": 80, \"height\": 50, \"duration\": " +
                                   cast.events.back().time + ", \"title\": \"kebabia\", \"env\": {\"TERM\": \"" +
                                   m.term + "\"}}");

        AnsiScreen terminal(50, 80);
        std::size_t frame = 0;
        double last = -1;
        const auto frameTime = [&log](std::size_t j) { return std::stod(Recording::castTime(std::stoull(log[j]))); };
        // The frames shown by `time`, all of them on the terminal as it is: the one of that moment, or one
        // that changed nothing (and so sent nothing).
        const auto framesUpTo = [&](double time, bool including) {
            for (; frame < log.size() && (frameTime(frame) < time || (including && frameTime(frame) == time)); ++frame) {
                EXPECT_EQ(terminal.openSyncs, 0);
                EXPECT_TRUE(terminal.alternateScreen);
                EXPECT_EQ(differences(terminal, cells[frame], m.mode), "") << "frame " << frame;
            }
        };
        for (const Event& event : cast.events) {
            EXPECT_EQ(event.kind, "o");
            const double time = std::stod(event.time);
            EXPECT_GT(time, last) << "events in order, one for each moment";
            last = time;
            framesUpTo(time, false);
            terminal.feed(event.data);
            ASSERT_EQ(terminal.errors(), std::vector<std::string>{}) << "at " << event.time;
            EXPECT_FALSE(terminal.midSequence()) << "at " << event.time;
            if (&event != &cast.events.back()) framesUpTo(time, true);
        }
        // Every frame but the last, which comes at the moment of the farewell and the end.
        EXPECT_EQ(frame, 1023u);
        // Given back: off the alternate screen, the cursor shown, the farewell's text at the top.
        EXPECT_FALSE(terminal.alternateScreen);
        EXPECT_TRUE(terminal.cursorVisible);
        std::string top;
        for (int c = 0; c < 3; ++c) top += char(terminal.at(0, c).glyph);
        EXPECT_EQ(top, final.substr(0, 1) + final.substr(2, 1) + final.substr(4, 1));
        EXPECT_EQ(top, "kux");
    }
}

// asciinema's own player (Debian's asciinema 2.2), ten times as fast: it takes the file, and writes every
// event's bytes as they are.
TEST_F(Cast_, PlaysInAsciinema) {
    if (shell("asciinema --version").status != 0) GTEST_SKIP() << "no asciinema here (Debian: asciinema)";
    ASSERT_EQ(capture("--key-at 5s --cast s.cast", directory).status, 0);
    const Cast cast = readCast(directory / "s.cast");
    ASSERT_EQ(cast.error, "");
    std::string all;
    for (const Event& event : cast.events) all += event.data;
    const Ran played = shell("cd '" + directory.string() + "' && asciinema play -s 10 s.cast </dev/null >played");
    EXPECT_EQ(played.status, 0) << played.output;
    EXPECT_EQ(played.output, "");
    EXPECT_TRUE(readWholeFile(directory / "played") == all) << "the player's bytes differ from the cast's";
}

}  // namespace
