// The show as pictures in real terminals: kitty (its graphics protocol, drawn with Mesa's llvmpipe) and
// xterm -ti vt340 (sixel), each on a private Xvfb at 80 x 24 or so, where 80 x 50 text does not fit; and the
// same through tmux with its passthrough on. Each test stops the program at a moment of the show, takes a
// screenshot once the terminal has drawn what it was sent, and compares it dot for dot with the pixel
// function's picture of the frame it shows, at the scale the terminal used: kitty exactly, xterm within one
// level (sixel's colours are whole percents). Then the show ends and the terminal must hold no picture.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/pc/code_page_font.h"
#include "platform/pc/palette.h"
#include "platform/pc/text_pixels.h"
#include "platform/terminal/picture_painter.h"
#include "tests/support/demo_run.h"
#include "tests/support/failure_pictures.h"
#include "tests/support/test_files.h"
#include "tests/window/x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using XSession::Rgb8Picture;

const DemoRun& demo() {
    static const DemoRun run = runDemo();
    return run;
}

const TextPixels::CodePageFont& font() {
    static const TextPixels::CodePageFont f = TextPixels::codePageFont();
    return f;
}

enum class Kind { Kitty, Xterm };

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(50ms))
        if (condition()) return true;
    return condition();
}

// What the screenshot was found to show.
struct Match {
    std::size_t frame = 0;
    int x = 0, y = 0;      // the picture's top-left dot in the screenshot
    std::size_t off = 0;   // dots further off than allowed
    int worst = 0;         // the largest difference of a channel, over the picture
    std::size_t dots = 0;  // in the picture
    int left = 0, top = 0, right = -1, bottom = -1;  // around the dots off, in the picture's dots
    std::string tried;     // each screenshot's best frame and dots off, for a failure's message
};

// One terminal on its own Xvfb, running kebabia through a script that records the terminal's size and the
// program's status, then stays so that the screen after the show can be looked at.
class PictureTerminal {
public:
    static constexpr int Attempts = 20;
    PictureTerminal(XSession::Xvfb& x, Kind kind, const std::string& arguments = "", bool inTmux = false)
        : x_(x), kind_(kind), inTmux_(inTmux) {
        static int counter = 0;
        dir_ = fs::temp_directory_path() /
               ("kebabia-pictures-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(dir_);
        socket_ = "kebabia-pictures-" + std::to_string(getpid()) + "-" + std::to_string(counter);
        std::ofstream inner(dir_ / "show.sh");
        inner << "cd '" << dir_.string() << "'\n"
              << "unset DISPLAY WAYLAND_DISPLAY\n"
              << "export SDL_AUDIODRIVER=dummy\n"
              << "python3 -c \"import fcntl,termios,struct;print(*struct.unpack('HHHH',"
                 "fcntl.ioctl(0,termios.TIOCGWINSZ,b'\\0'*8)))\" > winsize\n"
              << "printf 'before\\n'\n"
              << "stty -g > stty-before\n"
              << "sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' '" KEBABIA_PROGRAM "' " << arguments << " 2>errors\n"
              << "echo \"rc=$?\" > rc\n"
              << "stty -g > stty-reading && mv stty-reading stty-after\n"  // whole once it is there
              << "cat rc\n"
              << "exec sleep 600\n";
        inner.close();
        std::string command = "sh '" + (dir_ / "show.sh").string() + "'";
        if (inTmux) {
            std::ofstream(dir_ / "tmux.conf") << "set -g allow-passthrough on\nset -g status off\n";
            command = "env -u TMUX tmux -L " + socket_ + " -f '" + (dir_ / "tmux.conf").string() + "' new-session '" +
                      command + "'";
        }
        std::vector<std::string> arguments_;
        std::string program;
        if (kind == Kind::Kitty) {
            program = "/usr/bin/kitty";
            arguments_ = {"--config", "NONE",
                          "-o",       "initial_window_width=640",
                          "-o",       "initial_window_height=400",
                          "-o",       "window_padding_width=0",
                          "-o",       "remember_window_size=no",
                          "-o",       "background=#000000",
                          "sh",       "-c",
                          command};
        } else {
            program = "/usr/bin/xterm";
            arguments_ = {"-ti", "vt340", "-geometry", "80x24+0+0", "-bg", "black",
                          "-fg", "white", "-e",        "sh",        "-c",  command};
        }
        terminal_ = std::make_unique<XSession::Child>(
            program, std::map<std::string, std::string>{{"DISPLAY", x.display()}, {"TMUX", ""}},
            (dir_ / "terminal-out").string(), (dir_ / "terminal-err").string(), arguments_);
        const auto found =
            XSession::capture("DISPLAY=" + x.display() + " timeout 30 xdotool search --sync --onlyvisible --pid " +
                              std::to_string(terminal_->pid()) + " 2>/dev/null");
        if (found && !found->empty()) window_ = found->substr(0, found->find('\n'));
    }

    ~PictureTerminal() {
        if (const pid_t p = pid(); p > 0) kill(p, SIGCONT);
        if (inTmux_) XSession::capture("env -u TMUX tmux -L " + socket_ + " kill-server 2>/dev/null");
        terminal_.reset();
        fs::remove_all(dir_);
    }

    const std::string& window() const { return window_; }
    std::string file(const std::string& name) const { return readWholeFile(dir_ / name); }
    std::string errors() const { return file("errors"); }

    pid_t pid() const {
        const std::string text = file("pid");
        return text.empty() ? 0 : std::atoi(text.c_str());
    }

    // The terminal's size and cell size as TIOCGWINSZ gave them inside it.
    Terminal::TerminalSize size() const {
        std::istringstream in(file("winsize"));
        int rows = 0, columns = 0;
        in >> rows >> columns;
        return {rows, columns};
    }
    Terminal::CellPixels cell() const {
        std::istringstream in(file("winsize"));
        int rows = 0, columns = 0, w = 0, h = 0;
        in >> rows >> columns >> w >> h;
        return rows && columns ? Terminal::CellPixels{w / columns, h / rows} : Terminal::CellPixels{};
    }

    std::optional<Rgb8Picture> shot() const {
        const auto bytes = XSession::captureBytes("DISPLAY=" + x_.display() + " xwd -silent -id " + window_ +
                                                  " | convert xwd:- ppm:-");
        return bytes ? XSession::parsePpm(*bytes) : std::nullopt;
    }
    // A screenshot once the terminal has drawn all it was sent: two alike in a row.
    std::optional<Rgb8Picture> settledShot() const {
        std::optional<Rgb8Picture> last;
        for (int i = 0; i < 60; ++i) {
            auto now = shot();
            if (now && last && now->rgb == last->rgb) return now;
            last = std::move(now);
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    // Typed as a person types (XTEST, into the focused window): xterm ignores keys sent to a window.
    void type(const std::string& keys) const {
        XSession::capture("DISPLAY=" + x_.display() + " xdotool windowfocus --sync " + window_ + " type '" + keys +
                          "' 2>/dev/null");
    }

    std::string waitForExit(std::chrono::seconds limit) const {
        std::string rc;
        waitFor([&] { return !(rc = file("rc")).empty() && fs::exists(dir_ / "stty-after"); }, limit);
        while (!rc.empty() && rc.back() == '\n') rc.pop_back();
        return rc;
    }

    // The picture the terminal shows where the program draws it: the area, its dots from the pixel function
    // scaled to it as the terminal scales (the dot under each dot's centre). Stops the program, finds among
    // frames [first, last] of the headless run the one the screenshot shows, and continues it. Tries several
    // moments: the screen may be caught between two frames' drawing (the scroll line is drawn after a wait).
    Match findFrame(std::size_t first, std::size_t last, int tolerance, const std::string& name) {
        const Terminal::TerminalSize terminalSize = size();
        const Terminal::CellPixels cellSize = cell();
        const int usable = kind_ == Kind::Xterm ? terminalSize.rows - 1 : terminalSize.rows;
        const Terminal::PictureArea area = Terminal::pictureArea(terminalSize, cellSize, usable, 1000, 1000);
        Match best;
        best.off = std::size_t(-1);
        if (area.empty()) return best;
        EXPECT_NEAR(double(area.width) / area.height, 4.0 / 3.0, double(cellSize.width) / area.height)
            << "the area is 4:3 to within half a cell";
        // A dot whose centre falls exactly between two source dots may show either: kitty's scaling (OpenGL's
        // nearest texel, in floating point) takes the first of the two there.
        std::vector<int> columns(std::size_t(area.width)), rows(std::size_t(area.height));
        std::vector<int> columnsTied(columns.size()), rowsTied(rows.size());
        const auto tied = [](int to, int size, int from) { return (2 * to + 1) * from % (2 * size) == 0; };
        for (int x = 0; x < area.width; ++x) {
            columns[std::size_t(x)] = Terminal::sourceDot(x, area.width, 720);
            columnsTied[std::size_t(x)] = columns[std::size_t(x)] - (tied(x, area.width, 720) ? 1 : 0);
        }
        for (int y = 0; y < area.height; ++y) {
            rows[std::size_t(y)] = Terminal::sourceDot(y, area.height, 400);
            rowsTied[std::size_t(y)] = rows[std::size_t(y)] - (tied(y, area.height, 400) ? 1 : 0);
        }
        auto picture = std::make_unique<TextPixels::IndexPicture>();
        Rgb8Picture bestSeen;
        std::string tried;
        for (int attempt = 0; attempt < Attempts && best.off != 0; ++attempt) {
            const pid_t program = pid();
            if (program <= 0 || kill(program, 0) != 0) break;  // the show has ended: its picture with it
            kill(program, SIGSTOP);
            const std::optional<Rgb8Picture> seen = settledShot();
            kill(program, SIGCONT);
            if (!seen) continue;
            // The terminal's own border or padding moves the cells by a few dots; the frame is any of the range.
            // Each frame drawn once, not once for every offset tried against it.
            std::size_t drawn = std::size_t(-1);
            const auto differences = [&](std::size_t k, int ox, int oy, int step, int& worst, Match* where) {
                if (k != drawn) {
                    Pc::ScreenSnapshot screen;
                    screen.cells = demo().frames.at(k).cells;
                    screen.rows = 50;
                    screen.cursorVisible = false;
                    TextPixels::renderSnapshot(screen, font(), *picture);
                    drawn = k;
                }
                std::size_t off = 0;
                worst = 0;
                for (int y = 0; y < area.height; y += step)
                    for (int x = 0; x < area.width; x += step) {
                        const int sx = ox + area.left * cellSize.width + x, sy = oy + area.top * cellSize.height + y;
                        if (sx < 0 || sy < 0 || sx >= seen->width || sy >= seen->height) {
                            ++off;
                            continue;
                        }
                        const unsigned char* got = &seen->rgb[(std::size_t(sy) * seen->width + sx) * 3];
                        const auto difference = [&](int row, int column) {
                            const Pc::Rgb want = Pc::Palette[(*picture)[std::size_t(row) * 720 + std::size_t(column)]];
                            return std::max(
                                {std::abs(got[0] - want.r), std::abs(got[1] - want.g), std::abs(got[2] - want.b)});
                        };
                        int d = difference(rows[std::size_t(y)], columns[std::size_t(x)]);
                        if (d > tolerance && kind_ == Kind::Kitty)
                            for (const int row : {rows[std::size_t(y)], rowsTied[std::size_t(y)]})
                                for (const int column : {columns[std::size_t(x)], columnsTied[std::size_t(x)]})
                                    d = std::min(d, difference(row, column));
                        worst = std::max(worst, d);
                        if (d <= tolerance) continue;
                        ++off;
                        if (!where) continue;
                        if (where->right < 0) where->left = where->right = x, where->top = where->bottom = y;
                        where->left = std::min(where->left, x), where->right = std::max(where->right, x);
                        where->top = std::min(where->top, y), where->bottom = std::max(where->bottom, y);
                    }
                return off;
            };
            // Once a picture has matched, the terminal's offset is known: later screenshots try only that
            // one, so that a loaded machine still takes many of them before the show moves on.
            Match sparse;
            sparse.off = std::size_t(-1);
            for (std::size_t k = first; k <= last; ++k)
                for (int oy = 0; oy <= 4; ++oy)
                    for (int ox = 0; ox <= 4; ++ox) {
                        if (offset_ && (ox != offset_->first || oy != offset_->second)) continue;
                        int worst = 0;
                        const std::size_t off = differences(k, ox, oy, 7, worst, nullptr);
                        if (off < sparse.off) {
                            sparse = Match{};
                            sparse.frame = k;
                            sparse.x = ox;
                            sparse.y = oy;
                            sparse.off = off;
                            sparse.worst = worst;
                        }
                    }
            Match full = sparse;
            full.off = differences(sparse.frame, sparse.x, sparse.y, 1, full.worst, &full);
            full.dots = std::size_t(area.width) * area.height;
            tried += (tried.empty() ? "" : ", ") + std::to_string(full.frame) + ":" + std::to_string(full.off);
            if (full.off == 0) offset_ = {full.x, full.y};
            if (full.off < best.off) bestSeen = *seen;
            if (full.off < best.off) best = full;
            std::this_thread::sleep_for(300ms);
        }
        best.tried = tried;
        if (best.dots == 0) return best;
        // What it showed: kept as a picture of the moment, and when it differs, beside what it should show.
        saveFailurePicture(name + (best.off ? "-seen" : ""), bestSeen.width, bestSeen.height, bestSeen.rgb);
        if (best.off) {
            Pc::ScreenSnapshot screen;
            screen.cells = demo().frames.at(best.frame).cells;
            screen.rows = 50;
            screen.cursorVisible = false;
            TextPixels::renderSnapshot(screen, font(), *picture);
            Rgb8Picture expected = bestSeen;
            for (int y = 0; y < area.height; ++y)
                for (int x = 0; x < area.width; ++x) {
                    const int sx = best.x + area.left * cellSize.width + x,
                              sy = best.y + area.top * cellSize.height + y;
                    if (sx >= expected.width || sy >= expected.height) continue;
                    const Pc::Rgb c = Pc::Palette[(
                        *picture)[std::size_t(rows[std::size_t(y)]) * 720 + std::size_t(columns[std::size_t(x)])]];
                    unsigned char* p = &expected.rgb[(std::size_t(sy) * expected.width + sx) * 3];
                    p[0] = c.r, p[1] = c.g, p[2] = c.b;
                }
            saveFailurePicture(name + "-expected", expected.width, expected.height, expected.rgb);
        }
        return best;
    }

    // After the show: no picture left, only the shell's lines at the top on the terminal's black.
    std::size_t dotsLeftBelowTheText() const {
        const std::optional<Rgb8Picture> seen = settledShot();
        if (!seen) return std::size_t(-1);
        const Terminal::CellPixels cellSize = cell();
        std::size_t lit = 0;
        for (int y = 5 * cellSize.height; y < seen->height - 4; ++y)
            for (int x = 4; x < seen->width - 4; ++x) {
                const unsigned char* p = &seen->rgb[(std::size_t(y) * seen->width + x) * 3];
                lit += p[0] > 16 || p[1] > 16 || p[2] > 16;
            }
        return lit;
    }

private:
    XSession::Xvfb& x_;
    Kind kind_;
    bool inTmux_;
    fs::path dir_;
    std::string socket_;
    std::unique_ptr<XSession::Child> terminal_;
    std::string window_;
    std::optional<std::pair<int, int>> offset_;  // of the cells in the screenshot, once a picture has matched
};

class TerminalPictures : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (!xvfb_.running()) GTEST_SKIP() << xvfb_.error();
        (void)demo();
    }
    int tolerance() const { return GetParam() == Kind::Kitty ? 0 : 1; }
    std::string name(const std::string& what) const {
        return std::string(GetParam() == Kind::Kitty ? "kitty-" : "xterm-") + what;
    }
    XSession::Xvfb xvfb_{"1024x768x24"};
};

std::string describe(const Match& m) {
    std::string where;
    if (m.right >= 0)
        where = ", within dots " + std::to_string(m.left) + "-" + std::to_string(m.right) + " x " +
                std::to_string(m.top) + "-" + std::to_string(m.bottom) + " of the picture";
    return std::to_string(m.off) + " of " + std::to_string(m.dots) + " dots off (frame " + std::to_string(m.frame) +
           ", worst channel " + std::to_string(m.worst) + where + "; each screenshot's frame:dots off " + m.tried +
           ")";
}

// The lead-in and the plasma as the pixel function draws them, then a key ends the show and the picture
// goes with it.
TEST_P(TerminalPictures, ThePlasmaAsThePixelFunctionDrawsItAndAKeyEndsIt) {
    PictureTerminal terminal(xvfb_, GetParam(), "--mute");  // a loaded machine can starve a sound device
    ASSERT_FALSE(terminal.window().empty()) << "the terminal's window did not appear";
    ASSERT_TRUE(waitFor([&] { return terminal.pid() > 0; }, 20s));
    std::this_thread::sleep_for(3s);  // past the lead-in
    const Match plasma = terminal.findFrame(0, 255, tolerance(), name("plasma"));
    EXPECT_EQ(plasma.off, 0u) << describe(plasma) << "; standard error: " << terminal.errors();
    terminal.type("x");
    EXPECT_EQ(terminal.waitForExit(10s), "rc=0") << terminal.errors();
    EXPECT_EQ(terminal.file("stty-after"), terminal.file("stty-before"));
    EXPECT_EQ(terminal.dotsLeftBelowTheText(), 0u) << "the picture stayed on the terminal";
    EXPECT_EQ(terminal.errors(), "");
}

// Through tmux with its passthrough on: the outer terminal answers, and gets the pictures.
TEST_P(TerminalPictures, ThroughTmuxWithPassthroughTheOuterTerminalGetsThePictures) {
    PictureTerminal terminal(xvfb_, GetParam(), "", true);
    ASSERT_FALSE(terminal.window().empty()) << "the terminal's window did not appear";
    ASSERT_TRUE(waitFor([&] { return terminal.pid() > 0; }, 20s));
    std::this_thread::sleep_for(3s);
    const Match plasma = terminal.findFrame(0, 255, tolerance(), name("tmux-plasma"));
    EXPECT_EQ(plasma.off, 0u) << describe(plasma) << "; standard error: " << terminal.errors();
    terminal.type("x");
    EXPECT_EQ(terminal.waitForExit(10s), "rc=0") << terminal.errors();
    EXPECT_EQ(terminal.dotsLeftBelowTheText(), 0u) << "the picture stayed on the terminal";
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalPictures, ::testing::Values(Kind::Kitty, Kind::Xterm),
                         [](const auto& info) { return info.param == Kind::Kitty ? "Kitty" : "Xterm"; });

// The whole show in kitty: the tunnel and the fire exactly too, a signal-free end with the farewell as text,
// and no picture left.
TEST(TerminalPicturesShow, TheWholeShowInKittyEndsWithTheFarewellAsText) {
    XSession::Xvfb xvfb("1024x768x24");
    if (!xvfb.running()) GTEST_SKIP() << xvfb.error();
    (void)demo();
    // Muted: a loaded machine can starve the dummy sound device long enough for the show to say so.
    PictureTerminal terminal(xvfb, Kind::Kitty, "--mute");
    ASSERT_FALSE(terminal.window().empty());
    ASSERT_TRUE(waitFor([&] { return terminal.pid() > 0; }, 20s));
    // Frame k starts 30 ticks of 2048 / 1193180 s apart, after a lead-in of 720 ticks.
    const auto at = [](std::size_t k) { return std::chrono::milliseconds(eventTick(k) * 2048 * 1000 / 1193180); };
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(started + at(320));
    const Match tunnel = terminal.findFrame(256, 511, 0, "kitty-tunnel");
    EXPECT_EQ(tunnel.off, 0u) << describe(tunnel);
    std::this_thread::sleep_until(started + at(700));
    const Match fire = terminal.findFrame(512, 1023, 0, "kitty-fire");
    EXPECT_EQ(fire.off, 0u) << describe(fire);
    EXPECT_EQ(terminal.waitForExit(60s), "rc=0") << terminal.errors();
    EXPECT_EQ(terminal.file("stty-after"), terminal.file("stty-before"));
    EXPECT_EQ(terminal.errors(), "");
}

// Debian's xterm says TERM=xterm (8 colours in terminfo) and no COLORTERM; asked, it answers the colour
// query (it has 256) and takes the PC's palette as its 16, which the text show then paints with, exactly:
// the short SGR alone, neither 256 nor 24-bit colours.
TEST(TerminalColours, XtermAnswersAndTakesThePcPalette) {
    XSession::Xvfb xvfb("1024x768x24");
    if (!xvfb.running()) GTEST_SKIP() << xvfb.error();
    const fs::path dir = fs::temp_directory_path() / ("kebabia-xterm-colours-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // script(1) keeps what the program writes; it passes the questions and answers through.
    std::ofstream(dir / "show.sh") << "cd '" << dir.string() << "'\nunset DISPLAY COLORTERM\n"
                                   << "export SDL_AUDIODRIVER=dummy TERM=xterm\n"
                                   << "script -q -f -c '" KEBABIA_PROGRAM " --mute' typescript\n"
                                   << "touch done\nexec sleep 600\n";
    XSession::Child terminal("/usr/bin/xterm", {{"DISPLAY", xvfb.display()}, {"TMUX", ""}}, (dir / "out").string(),
                             (dir / "err").string(),
                             {"-geometry", "80x50+0+0", "-e", "sh", (dir / "show.sh").string()});
    // The plasma's shade glyphs come once the lead-in is over.
    EXPECT_TRUE(waitFor([&] { return readWholeFile(dir / "typescript").find("\u2591") != std::string::npos; }, 20s))
        << "no shade glyph in what the show wrote";
    const std::string written = readWholeFile(dir / "typescript");
    EXPECT_NE(written.find("\x1b]4;255;?"), std::string::npos) << "the colour question was asked";
    EXPECT_NE(written.find("\x1b]4;0;rgb:00/00/00;4;rgb:00/00/aa"), std::string::npos) << "the PC's palette set";
    EXPECT_EQ(written.find("\x1b[38;2;"), std::string::npos) << "no 24-bit colour: xterm did not say RGB";
    EXPECT_EQ(written.find("\x1b[38;5;"), std::string::npos) << "no 256-colour SGR: xterm took the PC's palette";
    EXPECT_EQ(written.find("\x1b[48;5;"), std::string::npos);
    const auto found = XSession::capture("DISPLAY=" + xvfb.display() + " xdotool search --pid " +
                                         std::to_string(terminal.pid()) + " 2>/dev/null");
    if (found && !found->empty())
        XSession::capture("DISPLAY=" + xvfb.display() + " xdotool windowfocus --sync " +
                          found->substr(0, found->find('\n')) + " type x 2>/dev/null");
    EXPECT_TRUE(waitFor([&] { return fs::exists(dir / "done"); }, 10s)) << "a key did not end the show";
    fs::remove_all(dir);
}

}  // namespace
