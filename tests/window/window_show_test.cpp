// The demo in a real window on a private Xvfb: its shape, its picture against the pixel function's, keys.
#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <xcb/xcb.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "driver/demo.h"
#include "platform/clocks/real_time_clocks.h"
#include "platform/clocks/virtual_clock.h"
#include "platform/display.h"
#include "platform/pc/icon.h"
#include "platform/pc/text_pixels.h"
#include "platform/services.h"
#include "platform/window/window_display.h"
#include "tests/support/failure_pictures.h"
#include "window_model.h"
#include "x_session.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace std::chrono_literals;
using XSession::Rgb8Picture;

// Passes every call on to the window display and lets the test look at each picture as it is shown, and
// at the final screen as the display is about to show it.
class Probe final : public Platform::Display {
public:
    using Look = std::function<void(const Pc::ScreenSnapshot&)>;
    Probe(Platform::Display& inner, Look shown, Look ending = {})
        : inner_(inner), shown_(std::move(shown)), ending_(std::move(ending)) {}
    void start(Platform::Keyboard& keys, const Platform::MusicQueue& music) override {
        keys_ = &keys;
        inner_.start(keys, music);
    }
    bool setRows(int rows, std::string& whyNot) override { return inner_.setRows(rows, whyNot); }
    void show(const Pc::ScreenSnapshot& screen) override {
        inner_.show(screen);
        shown_(screen);
    }
    bool waitUntil(const std::function<bool()>& done, Platform::Clock& clock) override {
        return inner_.waitUntil(done, clock);
    }
    bool hasKeyboard() override { return inner_.hasKeyboard(); }
    void wake() override { inner_.wake(); }
    void giveBack(const Pc::ScreenSnapshot& finalScreen) override {
        if (ending_) ending_(finalScreen);
        inner_.giveBack(finalScreen);
    }
    // The machine's keyboard, while the program runs.
    Platform::Keyboard& keys() { return *keys_; }

private:
    Platform::Display& inner_;
    Look shown_, ending_;
    Platform::Keyboard* keys_ = nullptr;
};

struct Geometry {
    int width = 0, height = 0;
};

std::optional<Geometry> windowGeometry(const std::string& window) {
    const auto out = XSession::capture("xdotool getwindowgeometry --shell " + window);
    if (!out) return std::nullopt;
    Geometry g;
    std::istringstream lines(*out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("WIDTH=", 0) == 0) g.width = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) g.height = std::stoi(line.substr(7));
    }
    return g;
}

// The first window of process `pid`, waiting for it to be mapped.
std::string findWindow(pid_t pid) {
    const auto out = XSession::capture("timeout 20 xdotool search --sync --onlyvisible --pid " + std::to_string(pid) +
                                       " 2>/dev/null");
    if (!out || out->empty()) return "";
    return out->substr(0, out->find('\n'));
}

// A screenshot of `window` once the X server has finished drawing it: two shots in a row alike.
std::optional<Rgb8Picture> settledShot(const std::string& window, std::chrono::seconds limit = 20s) {
    std::optional<std::vector<unsigned char>> last;
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        auto shot = XSession::captureBytes("xwd -silent -id " + window + " | convert xwd:- ppm:-");
        if (shot && last && *shot == *last) return XSession::parsePpm(*shot);
        last = std::move(shot);
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// Waits until the window's picture has changed `count` times: the show is drawing frames. False after `limit`.
bool picturesMove(const std::string& window, int count, std::chrono::seconds limit = 20s) {
    std::optional<std::vector<unsigned char>> last;
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        auto shot = XSession::captureBytes("xwd -silent -id " + window + " | convert xwd:- ppm:-");
        if (shot && last && *shot != *last && --count == 0) return true;
        if (shot) last = std::move(shot);
    }
    return false;
}

// A key pressed on the window, as the window system reports it.
SDL_Event returnKey() {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.state = SDL_PRESSED;
    key.key.keysym.scancode = SDL_SCANCODE_RETURN;
    key.key.keysym.sym = SDLK_RETURN;
    return key;
}

// Compares a screenshot of the window with the pixel function's picture of `cells`, scaled as the window
// scales it. Every dot within a small margin of the model's (the renderer's rounding differs a little from
// the model's, a wrong dot or colour by far more), the bars black, and each background colour of the screen
// there exactly somewhere. Returns what is wrong, with the paths of the pictures to look at; "" when it
// matches.
struct Cursor {
    int row = 0, column = 0;  // 1-based; 0: hidden
};
std::string compareWithPixelFunction(const Rgb8Picture& seen, const std::vector<std::uint8_t>& cells, int rows,
                                     const std::string& name, Cursor cursor = {}) {
    auto picture = std::make_unique<TextPixels::Picture>();
    TextPixels::renderScreen(cells, rows, TextPixels::builtInCodePageFont(), *picture);
    if (cursor.row) TextPixels::drawCursor(cells, rows, cursor.row, cursor.column, *picture);
    WindowModel::Area area;
    const Rgb8Picture expected = WindowModel::expectedWindow(*picture, seen.width, seen.height, area);

    constexpr int Tolerance = 8;
    std::size_t off = 0, offBars = 0;
    std::set<std::uint32_t> colours;
    for (int y = 0; y < seen.height; ++y)
        for (int x = 0; x < seen.width; ++x) {
            const std::size_t at = (std::size_t(y) * seen.width + x) * 3;
            int worst = 0;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(seen.rgb[at + c]) - int(expected.rgb[at + c])));
            const bool inside = x >= area.x && x < area.x + area.w && y >= area.y && y < area.y + area.h;
            if (worst > Tolerance) ++(inside ? off : offBars);
            colours.insert(std::uint32_t(seen.rgb[at]) << 16 | seen.rgb[at + 1] << 8 | seen.rgb[at + 2]);
        }
    std::set<std::uint32_t> backgrounds;
    for (int n = 0; n < rows * 80; ++n) {
        const TextPixels::Rgb bg = Pc::Palette[(cells[2 * n + 1] >> 4) & 7];
        backgrounds.insert(std::uint32_t(bg.r) << 16 | bg.g << 8 | bg.b);
    }
    std::size_t missing = 0;
    for (auto c : backgrounds) missing += !colours.count(c);

    const std::size_t areaDots = std::size_t(area.w) * area.h;
    if (off <= areaDots / 20000 && offBars == 0 && missing == 0) return "";
    std::ostringstream why;
    why << off << " of " << areaDots << " dots in the picture and " << offBars
        << " in the black bars differ by more than " << Tolerance << "; " << missing << " of " << backgrounds.size()
        << " background colours never appear exactly. "
        << "The window showed " << saveFailurePicture(name + "-seen", seen.width, seen.height, seen.rgb)
        << ", the pixel function scaled gives "
        << saveFailurePicture(name + "-expected", expected.width, expected.height, expected.rgb);
    return why.str();
}

// Opens the window, resizes it to a wide shape early on, and compares a moment of plasma after that with the
// pixel function's picture.
void showThePlasmaInAWideWindow(const std::string& name) {
    Platform::WindowOpen open = Platform::openWindowDisplay();
    ASSERT_TRUE(open.display) << open.whyNot;

    std::string window;
    std::optional<Geometry> opened;
    std::vector<std::uint8_t> cells;
    int rows = 0;
    std::optional<Rgb8Picture> shot;
    std::chrono::steady_clock::time_point resized;
    // A moment of plasma after the resize is held on screen (the main thread waits here, so nothing newer
    // is drawn) while the window is read back; then the window is closed, the user's way of ending the show.
    Probe probe(*open.display, [&](const Pc::ScreenSnapshot& screen) {
        if (window.empty()) {
            window = findWindow(getpid());
            if (window.empty()) return;
            opened = windowGeometry(window);
            XSession::capture("xdotool windowsize " + window + " 1000 600");
            resized = std::chrono::steady_clock::now();
            return;
        }
        if (shot || screen.rows != 50 || std::chrono::steady_clock::now() - resized < 2s) return;
        int shade = 0;
        for (int n = 0; n < 4000; ++n) shade += screen.cells[std::size_t(2 * n)] == 0xB0;
        if (shade < 3000) return;  // not the plasma yet
        cells.assign(screen.cells.begin(), screen.cells.begin() + 8000);
        rows = screen.rows;
        shot = settledShot(window);  // the X server may still be drawing the frame just sent
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    const std::unique_ptr<Platform::Clock> clock = Platform::openRealTimeClock();
    const int status = Platform::runProgram(probe, *clock, demoMain);
    EXPECT_EQ(status, 0);

    ASSERT_FALSE(window.empty()) << "no window of this process appeared";
    ASSERT_TRUE(opened);
    EXPECT_NEAR(double(opened->width) / opened->height, 4.0 / 3.0, 0.005) << opened->width << " x " << opened->height;
    EXPECT_GE(opened->width, 720) << "a 1280 x 1024 desktop has room for more than the smallest window";
    ASSERT_TRUE(shot) << "no plasma was shown within the show, or the window never settled for xwd";
    const auto& seen = shot;
    ASSERT_EQ(seen->width, 1000);
    ASSERT_EQ(seen->height, 600);

    EXPECT_EQ(compareWithPixelFunction(*seen, cells, rows, name), "");
}

class WindowShow : public ::testing::Test {
protected:
    // SDL's X11 video loads some X libraries itself and unloads them when it quits; LeakSanitizer then
    // finds a few hundred bytes of theirs it can no longer name, so no suppression can hide them. The main
    // thread's allocations in these tests are left out of the leak check (its other checks stay on); the
    // headless tests check the platform's own code for leaks.
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
        if (!xvfb_.running()) GTEST_SKIP() << xvfb_.error();
        setenv("DISPLAY", xvfb_.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);  // no sound card here; the clock still keeps time
    }
    void TearDown() override {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
    XSession::Xvfb xvfb_;
};

TEST_F(WindowShow, OpensAt4By3AndShowsThePlasmaAsThePixelFunctionDrawsIt) {
    // The window's own surface, and through the renderers a user can name: the same picture each way.
    for (const char* renderer : {"", "software", "opengl"}) {
        SCOPED_TRACE(*renderer ? std::string("SDL_RENDER_DRIVER=") + renderer : "the window's surface");
        if (*renderer) setenv("SDL_RENDER_DRIVER", renderer, 1);
        else unsetenv("SDL_RENDER_DRIVER");
        showThePlasmaInAWideWindow(std::string("window-plasma") + (*renderer ? "-" : "") + renderer);
        unsetenv("SDL_RENDER_DRIVER");
    }
}

TEST_F(WindowShow, TheFarewellStaysUntilAKeyThenTheWindowClosesLeavingItsTextOnTheTerminal) {
    // Standard output on a pretend terminal for the length of the show: the text must reach it.
    int master = -1, slave = -1;
    winsize size{24, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    fflush(stdout);
    const int savedStdout = dup(STDOUT_FILENO);
    dup2(slave, STDOUT_FILENO);

    // Long enough for xwd on a loaded machine; the key that ends it is the test's own.
    Platform::WindowOpen open = Platform::openWindowDisplay({.farewellMilliseconds = 120000});
    std::optional<Rgb8Picture> shot;
    std::vector<std::uint8_t> cells;
    int rows = 0;
    Cursor cursor;
    std::string window;
    std::thread looker;
    // While the display holds the farewell on screen, a second thread reads the window back until it shows
    // the final screen, then presses a key to end the farewell.
    std::unique_ptr<Probe> probe;
    if (open.display) {
        const auto shown = [&](const Pc::ScreenSnapshot&) {
            if (!window.empty()) return;
            window = findWindow(getpid());
            probe->keys().keyDown("x");  // the window is up: on to the end
        };
        const auto ending = [&](const Pc::ScreenSnapshot& screen) {
            cells.assign(screen.cells.begin(), screen.cells.begin() + screen.rows * 160);
            rows = screen.rows;
            if (screen.cursorVisible) cursor = {screen.cursorRow, screen.cursorColumn};
            looker = std::thread([&] {
                const auto until = std::chrono::steady_clock::now() + 60s;
                do shot = settledShot(window);
                while ((!shot || !compareWithPixelFunction(*shot, cells, rows, "window-farewell", cursor).empty()) &&
                       std::chrono::steady_clock::now() < until);
                SDL_Event key = returnKey();
                SDL_PushEvent(&key);
            });
        };
        probe = std::make_unique<Probe>(*open.display, shown, ending);
    }
    const std::unique_ptr<Platform::Clock> clock = Platform::openRealTimeClock();
    const int status = probe
                           ? Platform::runProgram(
                                 *probe, *clock,
                                 [](Platform::Machine& m) {
                                     printLine(m, "kux \x01");  // 0x01 is a smiley on the PC
                                     waitKeyOrEvent(m);  // shows the first picture; the key pressed above ends the wait
                                 })
                           : -1;
    if (looker.joinable()) looker.join();
    fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    close(slave);
    ASSERT_TRUE(open.display) << open.whyNot;
    EXPECT_EQ(status, 0);

    std::string terminal;
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) terminal.append(buffer, std::size_t(n));
    close(master);
    EXPECT_EQ(terminal, "kux \xE2\x98\xBA\r\n") << "the final screen's text, row by row, in UTF-8";

    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(shot) << "the window was gone before the farewell could be seen";
    const auto& seen = shot;
    EXPECT_EQ(rows, 25);
    ASSERT_GE(cells.size(), 6u);
    EXPECT_EQ(std::string({char(cells[0]), char(cells[2]), char(cells[4])}), "kux");
    EXPECT_TRUE(cursor.row) << "the cursor shows again at the end";
    EXPECT_EQ(compareWithPixelFunction(*seen, cells, rows, "window-farewell", cursor), "");
    EXPECT_FALSE(XSession::capture("xdotool search --pid " + std::to_string(getpid()))) << "the window is still there";
}

// A frame that took longer to show than a music step leaves the player's event pending before the wait:
// what the window system queued meanwhile must still be taken in, or nothing could stop the show.
TEST_F(WindowShow, AWaitThatNeedNotWaitStillTakesInTheQueuedKeysAndTheEnd) {
    const struct {
        const char* what;
        SDL_Event event;
        bool keyboardAfter;
    } cases[] = {{"a key", returnKey(), true}, {"the window closed or SIGTERM", SDL_Event{.type = SDL_QUIT}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Platform::WindowOpen open = Platform::openWindowDisplay();
        ASSERT_TRUE(open.display) << open.whyNot;
        SDL_Event event = c.event;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        Platform::Keyboard keys;
        const Platform::MusicQueue music([] {});
        open.display->start(keys, music);
        Platform::VirtualClock clock;  // the window's waits leave time to the clock
        EXPECT_TRUE(open.display->waitUntil([] { return true; }, clock));
        EXPECT_EQ(keys.keyDownCount(), 1u) << "the key, or the Escape a close stands for";
        EXPECT_EQ(open.display->hasKeyboard(), c.keyboardAfter);
    }
}

// Full screen, which only a window manager carries out (Xvfb alone has none): the window covers the screen,
// the picture letterboxed at 4:3 and as crisp as in a window; a double-click gives the window back and
// another returns to full screen.
TEST_F(WindowShow, FullScreenFillsTheScreenAt4By3AndADoubleClickSwitchesIt) {
    XSession::WindowManager manager(xvfb_.display());
    ASSERT_TRUE(manager.running()) << manager.error();
    Platform::WindowOpen open = Platform::openWindowDisplay({.fullscreen = true});
    ASSERT_TRUE(open.display) << open.whyNot;

    enum class Stage { Opening, Full, Windowed, FullAgain, Done } stage = Stage::Opening;
    std::string window;
    std::optional<Geometry> full, windowed, fullAgain;
    std::vector<std::uint8_t> cells;
    std::optional<Rgb8Picture> shot;
    auto since = std::chrono::steady_clock::now();
    auto doubleClick = [&] {
        XSession::capture("xdotool mousemove --window " + window + " 100 100 click --repeat 2 --delay 60 1");
        since = std::chrono::steady_clock::now();
    };
    auto quit = [&] {
        stage = Stage::Done;
        SDL_Event event{};
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
    };
    // Each picture shown moves the test on a step; the main thread waits here meanwhile, so the window
    // shows this very picture while it is read back.
    Probe probe(*open.display, [&](const Pc::ScreenSnapshot& screen) {
        const auto waited = std::chrono::steady_clock::now() - since;
        switch (stage) {
        case Stage::Opening:
            window = findWindow(getpid());
            if (window.empty()) return quit();
            full = windowGeometry(window);
            stage = Stage::Full;
            since = std::chrono::steady_clock::now();
            return;
        case Stage::Full: {
            if (screen.rows != 50 || waited < 1s) return;
            int shade = 0;
            for (int n = 0; n < 4000; ++n) shade += screen.cells[std::size_t(2 * n)] == 0xB0;
            if (shade < 3000) return;  // not the plasma yet
            cells.assign(screen.cells.begin(), screen.cells.begin() + 8000);
            shot = settledShot(window);
            stage = Stage::Windowed;
            return doubleClick();
        }
        case Stage::Windowed:
            if (auto g = windowGeometry(window); g && g->width < full->width) {
                windowed = g;
                stage = Stage::FullAgain;
                return doubleClick();
            }
            if (waited > 20s) quit();
            return;
        case Stage::FullAgain:
            if (auto g = windowGeometry(window); g && g->width == full->width) {
                fullAgain = g;
                return quit();
            }
            if (waited > 20s) quit();
            return;
        case Stage::Done: return;
        }
    });
    const std::unique_ptr<Platform::Clock> clock = Platform::openRealTimeClock();
    EXPECT_EQ(Platform::runProgram(probe, *clock, demoMain), 0);

    ASSERT_FALSE(window.empty()) << "no window of this process appeared";
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 1280);
    EXPECT_EQ(full->height, 1024);
    ASSERT_TRUE(shot) << "no plasma was shown within the show, or the window never settled for xwd";
    ASSERT_EQ(shot->width, 1280);
    ASSERT_EQ(shot->height, 1024);
    // The 4:3 picture is 1280 x 960 between two black bars of 32 rows.
    EXPECT_EQ(compareWithPixelFunction(*shot, cells, 50, "fullscreen-plasma"), "");
    ASSERT_TRUE(windowed) << "a double-click did not leave full screen";
    EXPECT_NEAR(double(windowed->width) / windowed->height, 4.0 / 3.0, 0.005)
        << windowed->width << " x " << windowed->height;
    EXPECT_TRUE(fullAgain) << "a second double-click did not return to full screen";
}

// A show stopped by a key ends on a blank screen: the window goes without the farewell's wait.
TEST_F(WindowShow, ABlankFinalScreenClosesTheWindowWithoutAFarewell) {
    Platform::WindowOpen open = Platform::openWindowDisplay({.farewellMilliseconds = 120000});
    ASSERT_TRUE(open.display) << open.whyNot;
    Pc::ScreenSnapshot blank;
    for (std::size_t n = 0; n < blank.cells.size(); n += 2) blank.cells[n] = ' ', blank.cells[n + 1] = 0x07;
    const auto started = std::chrono::steady_clock::now();
    open.display->giveBack(blank);
    // Far below the farewell asked for: a loaded machine cannot make the difference up.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_FALSE(XSession::capture("xdotool search --pid " + std::to_string(getpid()))) << "the window is still there";
}

// The program itself, its standard output a file (so it chooses the window).
class WindowProgram : public WindowShow {
protected:
    void SetUp() override {
        WindowShow::SetUp();
        if (IsSkipped()) return;
        dir_ = std::string(KEBABIA_TEST_OUTPUT) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir_);
    }
    std::unique_ptr<XSession::Child> start(std::map<std::string, std::string> environment = {},
                                           const std::vector<std::string>& arguments = {}) {
        environment.emplace("DISPLAY", xvfb_.display());
        // The program in a sanitizer build: the same X libraries' leaks as above would end it with an abort.
        const char* asan = std::getenv("ASAN_OPTIONS");
        environment.emplace("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
        return std::make_unique<XSession::Child>(KEBABIA_PROGRAM, environment, dir_ + "/stdout", dir_ + "/stderr",
                                                 arguments);
    }
    std::string output() const { return XSession::readFile(dir_ + "/stdout"); }
    std::string errors() const { return XSession::readFile(dir_ + "/stderr"); }
    std::string dir_;
};

TEST_F(WindowProgram, AKeyEndsTheShowWithStatusZeroAndShiftAloneDoesNot) {
    auto program = start();
    const std::string window = findWindow(program->pid());
    ASSERT_FALSE(window.empty()) << "no window appeared; standard error: " << errors();
    ASSERT_TRUE(picturesMove(window, 1)) << "the show never moved; standard error: " << errors();
    XSession::capture("xdotool key --window " + window + " shift");
    XSession::capture("xdotool key --window " + window + " ctrl");
    // A key that reads something ends the show at the next poll, and no frame comes after it. The frame being
    // drawn as the keys arrived may still show; a second one means they were taken in and read as nothing.
    ASSERT_TRUE(picturesMove(window, 2)) << "Shift or Ctrl alone ended the show; standard error: " << errors();
    ASSERT_TRUE(program->alive()) << "Shift or Ctrl alone ended the show; standard error: " << errors();
    XSession::capture("xdotool key --window " + window + " x");
    const auto status = program->wait(15s);
    ASSERT_TRUE(status) << (program->signalled() ? "killed by signal " + std::to_string(program->signalled())
                                                 : std::string("still running 15 s after the key"))
                        << "; standard error: " << errors();
    EXPECT_EQ(*status, 0) << errors();
    EXPECT_EQ(output(), "") << "standard output is no terminal: nothing is written there";
}

// The window carries its own icon for the window manager and the task bar: the desktop entry's, at 48 x 48.
TEST_F(WindowProgram, TheWindowCarriesItsIcon) {
    auto program = start();
    const std::string window = findWindow(program->pid());
    ASSERT_FALSE(window.empty()) << "no window appeared; standard error: " << errors();
    const std::string property =
        XSession::capture("xprop -id " + window + " -notype -f _NET_WM_ICON 32c _NET_WM_ICON").value_or("");
    XSession::capture("xdotool key --window " + window + " x 2>/dev/null");
    EXPECT_TRUE(program->wait(15s)) << errors();

    // "_NET_WM_ICON = WIDTH, HEIGHT, ARGB, ARGB, ..."
    std::vector<std::uint32_t> values;
    const std::size_t equals = property.find(" = ");
    ASSERT_NE(equals, std::string::npos) << "no icon: " << property;
    std::istringstream numbers(property.substr(equals + 3));
    for (std::string number; std::getline(numbers, number, ',');) values.push_back(std::uint32_t(std::stoul(number)));
    ASSERT_GE(values.size(), 2u);
    ASSERT_EQ(values[0], 48u);
    ASSERT_EQ(values[1], 48u);
    const Icon::Pixels icon = Icon::drawIcon(TextPixels::builtInCodePageFont(), 48);
    ASSERT_EQ(values.size(), 2 + icon.size()) << "one icon, of 48 x 48";
    for (std::size_t n = 0; n < icon.size(); ++n)
        ASSERT_EQ(values[2 + n], 0xFF000000u | icon[n].packed()) << "pixel " << n % 48 << ", " << n / 48;
}

TEST_F(WindowProgram, TheFullscreenOptionCoversTheScreenAndAKeyStillEndsTheShow) {
    XSession::WindowManager manager(xvfb_.display());
    ASSERT_TRUE(manager.running()) << manager.error();
    auto program = start({}, {"--fullscreen"});
    const std::string window = findWindow(program->pid());
    ASSERT_FALSE(window.empty()) << "no window appeared; standard error: " << errors();
    ASSERT_TRUE(picturesMove(window, 1)) << "the show never moved; standard error: " << errors();
    const auto geometry = windowGeometry(window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 1280);
    EXPECT_EQ(geometry->height, 1024);
    XSession::capture("xdotool key --window " + window + " x");
    const auto status = program->wait(15s);
    ASSERT_TRUE(status) << "signal " << program->signalled() << "; standard error: " << errors();
    EXPECT_EQ(*status, 0) << errors();
}

// A font directory where each font's name is a FIFO, which would wait for a writer that never comes.
std::string fifoFonts(const std::string& dir) {
    std::filesystem::create_directories(dir);
    for (const char* name : {"cp865-8x8.psf.gz", "cp850-8x8.psf.gz", "default8x16.psf.gz"}) {
        std::filesystem::remove(dir + "/" + name);
        mkfifo((dir + "/" + name).c_str(), 0600);
    }
    return dir;
}

TEST_F(WindowProgram, WithoutItsFontNoWindowOpensAndTheUserIsTold) {
    const struct {
        const char* what;
        std::string fonts;
        const char* says;
    } cases[] = {{"no font files", dir_ + "/no-fonts-here", "No such file"},
                 {"FIFOs named like the fonts", fifoFonts(dir_ + "/fifo-fonts"), "not a regular file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto program = start({{"KEBABIA_FONT_DIR", c.fonts}});
        const auto status = program->wait(20s);
        ASSERT_TRUE(status) << "signal " << program->signalled() << "; standard error: " << errors();
        EXPECT_EQ(*status, 1) << "nothing was shown";
        EXPECT_NE(errors().find("no window: cannot load the screen font"), std::string::npos) << errors();
        EXPECT_NE(errors().find(c.says), std::string::npos) << errors();
        EXPECT_NE(errors().find("KEBABIA_FONT_DIR names a folder"), std::string::npos) << errors();
        EXPECT_NE(output().find("Illegal function call"), std::string::npos)
            << "the error path of standard output: " << output();
    }
}

// No window to be had, and no terminal: the error path on standard output, with status 1, soon, and nothing
// on standard error but the program's own words: no library's chatter (a Wayland client's complaint about
// XDG_RUNTIME_DIR), and no font read, even one that would never open.
TEST(NoWindow, TheErrorPathEndsWithStatusOneAndNoLibrarysChatter) {
    const std::string dir = std::string(KEBABIA_TEST_OUTPUT) + "/no-window";
    std::filesystem::create_directories(dir);
    const struct {
        const char* what;
        std::map<std::string, std::string> environment;
    } cases[] = {
        {"no graphical display", {}},
        {"a display that does not open", {{"DISPLAY", "unix:64999"}}},
        {"no graphical display, FIFOs for fonts", {{"KEBABIA_FONT_DIR", fifoFonts(dir + "/fifo-fonts")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> environment = c.environment;
        for (const char* unset : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"})
            environment.emplace(unset, "");
        environment.emplace("SDL_AUDIODRIVER", "dummy");
        if (!environment["DISPLAY"].empty()) {  // SDL's X11 libraries' leaks, as with a window (above)
            const char* asan = std::getenv("ASAN_OPTIONS");
            environment["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
        }
        XSession::Child program(KEBABIA_PROGRAM, environment, dir + "/stdout", dir + "/stderr");
        const auto status = program.wait(20s);
        ASSERT_TRUE(status) << (program.signalled() ? "signal " + std::to_string(program.signalled())
                                                    : std::string("still running after 20 s"));
        EXPECT_EQ(*status, 1);
        EXPECT_EQ(XSession::readFile(dir + "/stdout"),
                  "Illegal function call in setScreenSize (80, 50): no terminal and no window\n\n"
                  "Hit any key to return to system\n");
        std::istringstream errors(XSession::readFile(dir + "/stderr"));
        for (std::string line; std::getline(errors, line);)
            EXPECT_EQ(line.rfind("kebabia: ", 0), 0u) << "not the program's own: " << line;
    }
}

}  // namespace

namespace {

// The keycodes that the X server in DISPLAY holds down.
std::vector<int> keysHeld() {
    std::vector<int> held;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection))
        if (xcb_query_keymap_reply_t* keymap =
                xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr)) {
            for (int code = 0; code < 256; ++code)
                if (keymap->keys[code / 8] >> (code % 8) & 1) held.push_back(code);
            free(keymap);
        }
    xcb_disconnect(connection);
    return held;
}

// The choice of display, with a graphical display at hand: a terminal with room for 80 x 50 keeps the show;
// a smaller one hands it to a window, and gets its size back and the program's end status either way. Keys
// typed into that terminal while the window shows end the show as keys in the window do, and none of them
// is left for the shell.
TEST_F(WindowShow, ATerminalThatFitsKeepsTheShowASmallerOneHandsItToTheWindow) {
    const struct {
        int rows;
        bool window;
        bool typedInPane;  // else in the window
    } cases[] = {{50, false, true}, {24, true, false}, {24, true, true}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "-row terminal, keys typed in the " +
                     (c.typedInPane ? "terminal" : "window"));
        // The cases share the X server: a key that a case before left held there would repeat into this
        // case's window as soon as it had the focus, and end its show.
        EXPECT_EQ(keysHeld(), std::vector<int>{}) << "keycodes held in the X server";
        const std::string dir = std::string(KEBABIA_TEST_OUTPUT) + "/choice-" + std::to_string(++index);
        std::filesystem::create_directories(dir);
        std::filesystem::remove(dir + "/rc");
        std::filesystem::remove(dir + "/left");
        // After the program, whatever the terminal still holds of what was typed: read for half a second.
        std::ofstream(dir + "/left.sh")
            << "stty -icanon min 0 time 5; dd bs=256 count=1 of=reading 2>/dev/null; mv reading left\n";
        const std::string socket = "kebabia-window-test-" + std::to_string(getpid()) + "-" + std::to_string(index);
        const std::string tmux = "env -u TMUX tmux -L " + socket + " -f /dev/null ";
        const std::string script = "cd '" + dir + "'; env SDL_AUDIODRIVER=dummy DISPLAY=" + xvfb_.display() +
                                   " ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" '" KEBABIA_PROGRAM
                                   "'; echo $? > rc; sh left.sh; exec sleep 600";
        ASSERT_TRUE(XSession::capture(tmux + "new-session -d -s show -x 80 -y " + std::to_string(c.rows) +
                                      " \"sh -c '" + std::regex_replace(script, std::regex("'"), "'\\\\''") + "'\""));
        // Wait for the show to be under way, in one place or the other.
        std::optional<std::string> windows;
        std::string pane;
        bool shadeInPane = false;
        for (const auto until = std::chrono::steady_clock::now() + 60s;
             !windows && !shadeInPane && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
            windows = XSession::capture("xdotool search --name '^kebabia$'");
            pane = XSession::capture(tmux + "capture-pane -p -t show").value_or("");
            shadeInPane = pane.find("\xE2\x96\x91") != std::string::npos;  // light shade, in UTF-8
        }
        EXPECT_EQ(windows.has_value(), c.window) << "windows: " << windows.value_or("none");
        EXPECT_EQ(shadeInPane, !c.window) << "the pane shows:\n" << pane;
        if (c.typedInPane) XSession::capture(tmux + "send-keys -t show -l hello");
        else if (windows) XSession::pressKey(windows->substr(0, windows->find('\n')), "x");
        std::string rc;
        for (int i = 0; i < 300 && rc.empty(); ++i, std::this_thread::sleep_for(50ms))
            rc = XSession::readFile(dir + "/rc");
        EXPECT_EQ(rc, "0\n") << "the program's end status";
        if (c.typedInPane) {
            for (int i = 0; i < 100 && !std::filesystem::exists(dir + "/left"); ++i) std::this_thread::sleep_for(50ms);
            EXPECT_TRUE(std::filesystem::exists(dir + "/left"));
            EXPECT_EQ(XSession::readFile(dir + "/left"), "") << "typed during the show, read by the shell after it";
        }
        EXPECT_EQ(XSession::capture(tmux + "display-message -p -t show '#{pane_height}'").value_or(""),
                  std::to_string(c.rows) + "\n");
        XSession::capture(tmux + "kill-server");
    }
}

// The X server going away under a windowed show started from a terminal: killed, shut down, this program's
// connection closed by xkill, or the window destroyed by another client. Xlib would print its own words and
// exit() with the terminal still raw; the terminal is given back first, then one line says what happened, and
// the program ends with status 1.
TEST(WindowLost, TheTerminalIsGivenBackFirstThenOneLineSaysWhatHappened) {
    enum class Way { Kill, Shutdown, Xkill, Destroy };
    const struct {
        Way way;
        const char* name;
        const char* said;
    } cases[] = {{Way::Kill, "Xvfb killed", "went away"},
                 {Way::Shutdown, "Xvfb shut down", "went away"},
                 {Way::Xkill, "xkill", "went away"},
                 {Way::Destroy, "the window destroyed by another client", "another program destroyed the window"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XSession::Xvfb xvfb;
        if (!xvfb.running()) GTEST_SKIP() << xvfb.error();
        winsize size{24, 80, 0, 0};
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        // Read before the program runs: once it runs, it may change them first.
        termios before{};
        tcgetattr(master, &before);
        const pid_t pid = fork();
        if (pid == 0) {
            close(master);
            if (login_tty(slave) != 0) _exit(126);
            setenv("DISPLAY", xvfb.display().c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            execl(KEBABIA_PROGRAM, KEBABIA_PROGRAM, "--window", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(slave);
        ASSERT_GT(pid, 0);
        std::string output;
        const auto readFor = [&](std::chrono::milliseconds limit, const std::function<bool()>& until) {
            for (const auto end = std::chrono::steady_clock::now() + limit;
                 std::chrono::steady_clock::now() < end && !until();) {
                pollfd in{master, POLLIN, 0};
                if (poll(&in, 1, 50) <= 0) continue;
                char buffer[4096];
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) output.append(buffer, std::size_t(n));
            }
        };
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        std::string window;
        readFor(30s, [&] { return !(window = findWindow(pid)).empty(); });
        EXPECT_FALSE(window.empty()) << "no window appeared; the terminal shows: " << output;
        // The keys' thread has the terminal raw now: what is checked is that it is given back.
        readFor(5s, [&] {
            termios now{};
            tcgetattr(master, &now);
            return !(now.c_lflag & ICANON);
        });
        switch (c.way) {
        case Way::Kill: xvfb.stop(SIGKILL); break;
        case Way::Shutdown: xvfb.stop(SIGTERM); break;
        case Way::Xkill: XSession::capture("xkill -display " + xvfb.display() + " -id " + window); break;
        case Way::Destroy: EXPECT_TRUE(XSession::destroyWindow(xvfb.display(), std::stoul(window))); break;
        }
        std::optional<int> status;
        readFor(20s, [&] {
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) == pid) status = raw;
            return status.has_value();
        });
        readFor(200ms, [] { return false; });  // what it wrote last
        if (!status) {                         // whatever else happens, the program does not outlive its case
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        termios after{};
        tcgetattr(master, &after);
        close(master);
        ASSERT_TRUE(status) << "still running 20 s after";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
        EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal left raw";
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(output.find("X connection"), std::string::npos) << "Xlib's own words: " << output;
        EXPECT_EQ(output.find("X Error"), std::string::npos) << "Xlib's own words: " << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << "one line: " << output;
        EXPECT_TRUE(output.starts_with("kebabia: ") && output.ends_with(": the show ended\r\n")) << output;
    }
}

}  // namespace

namespace {

// A window of the test's own, as a screensaver makes one for its hacks: plain, mapped, nothing drawn in it.
class ForeignWindow {
public:
    ForeignWindow(const std::string& display, int width, int height) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        id_ = xcb_generate_id(connection_);
        const std::uint32_t white[] = {screen->white_pixel};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id_, screen->root, 0, 0, std::uint16_t(width),
                          std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL, white);
        xcb_map_window(connection_, id_);
        exists();  // a round trip: mapped before anyone looks
    }
    ~ForeignWindow() {
        if (connection_) xcb_disconnect(connection_);  // the window goes with its connection
    }
    std::uint32_t id() const { return id_; }
    std::string name() const { return std::to_string(id_); }
    void resize(int width, int height) {
        const std::uint32_t size[] = {std::uint32_t(width), std::uint32_t(height)};
        xcb_configure_window(connection_, id_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        exists();
    }
    bool exists() {
        xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id_), nullptr);
        std::free(reply);
        return reply != nullptr;
    }
    // Sets root's _NET_SUPPORTING_WM_CHECK to this window, and the window's to itself: a window manager is
    // there, as far as anyone asking can tell, that carries nothing out.
    void claimToBeAWindowManager() {
        constexpr char Name[] = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof Name - 1, Name), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        for (const xcb_window_t window : {screen->root, id_})
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_WINDOW, 32, 1, &id_);
        std::free(atom);
        exists();
    }

private:
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t id_ = 0;
};

bool isPlasma(const Pc::ScreenSnapshot& screen) {
    if (screen.rows != 50) return false;
    int shade = 0;
    for (int n = 0; n < 4000; ++n) shade += screen.cells[std::size_t(2 * n)] == 0xB0;
    return shade >= 3000;
}

// Each picture of plasma at least a second after the last step moves `steps` on: the first takes the
// screenshot of `window` and compares it; after the last the show is ended as SIGTERM ends it.
struct PlasmaLooks {
    std::vector<std::function<void()>> between;  // after step k's look, before the next: a change to the window
    std::vector<std::string> found;              // what each look found wrong ("" when it matched)
    std::vector<std::optional<Geometry>> sizes;  // the window's size at each look
};

Probe lookAtThePlasma(Platform::Display& display, const std::function<std::string()>& window, PlasmaLooks& looks,
                      const std::string& name) {
    auto since = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    return Probe(display, [&looks, window, since, name](const Pc::ScreenSnapshot& screen) {
        if (looks.found.size() > looks.between.size() || !isPlasma(screen) ||
            std::chrono::steady_clock::now() - *since < 1s)
            return;
        const std::string id = window();
        const std::vector<std::uint8_t> cells(screen.cells.begin(), screen.cells.begin() + 8000);
        const std::optional<Rgb8Picture> shot = id.empty() ? std::nullopt : settledShot(id);
        looks.sizes.push_back(id.empty() ? std::nullopt : windowGeometry(id));
        looks.found.push_back(shot ? compareWithPixelFunction(*shot, cells, 50,
                                                              name + "-" + std::to_string(looks.found.size()))
                                   : "no window, or it never settled for xwd");
        if (looks.found.size() <= looks.between.size()) {
            looks.between[looks.found.size() - 1]();
            *since = std::chrono::steady_clock::now();
            return;
        }
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
}

// xscreensaver's window, handed over by id: the show at the window's size, letterboxed, and again at the size
// it has after the screensaver changed it; the window stays when the show has ended.
TEST_F(WindowShow, AScreensaversWindowShowsTheShowAtWhateverSizeItHas) {
    ForeignWindow saver(xvfb_.display(), 800, 450);
    ASSERT_TRUE(saver.exists());
    Platform::WindowOpen open = Platform::openWindowDisplay({.farewellMilliseconds = 0, .foreignWindow = saver.id()});
    ASSERT_TRUE(open.display) << open.whyNot;
    PlasmaLooks looks;
    looks.between.push_back([&] { saver.resize(500, 600); });
    Probe probe = lookAtThePlasma(*open.display, [&] { return saver.name(); }, looks, "screensaver");
    const std::unique_ptr<Platform::Clock> clock = Platform::openTimerClock();
    EXPECT_EQ(Platform::runProgram(probe, *clock, demoMain), 0);
    ASSERT_EQ(looks.found.size(), 2u) << "the plasma was not seen twice";
    EXPECT_EQ(looks.found[0], "") << "at 800 x 450";
    EXPECT_EQ(looks.found[1], "") << "at 500 x 600";
    ASSERT_TRUE(looks.sizes[1]);
    EXPECT_EQ(looks.sizes[1]->width, 500);
    EXPECT_TRUE(saver.exists()) << "the screensaver's window is its own to destroy";
}

// Input is the screensaver's: neither a key nor a double-click in its window does anything; the close that
// SIGTERM stands for still ends the show.
TEST_F(WindowShow, AScreensaversWindowReadsNoKeysAndNoDoubleClick) {
    ForeignWindow saver(xvfb_.display(), 640, 480);
    Platform::WindowOpen open = Platform::openWindowDisplay({.farewellMilliseconds = 0, .foreignWindow = saver.id()});
    ASSERT_TRUE(open.display) << open.whyNot;
    SDL_Event key = returnKey(), click{}, quit{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.clicks = 2;
    quit.type = SDL_QUIT;
    for (SDL_Event* event : {&key, &click, &quit}) ASSERT_EQ(SDL_PushEvent(event), 1);
    Platform::Keyboard keys;
    const Platform::MusicQueue music([] {});
    open.display->start(keys, music);
    Platform::VirtualClock clock;
    EXPECT_TRUE(open.display->waitUntil([] { return true; }, clock));
    EXPECT_EQ(keys.keyDownCount(), 1u) << "only the Escape that the close stands for";
    EXPECT_EQ(keys.readKey(), "\x1b");
    EXPECT_EQ(windowGeometry(saver.name())->width, 640) << "no full screen";
}

// Full screen where nobody carries it out: with no window manager at all (a kiosk started with xinit) the
// window covers the screen itself; under one that does nothing with the request, the window keeps its size
// and the picture is laid out for that size. Either way the 4:3 picture is centred in the window, whole.
TEST_F(WindowShow, FullScreenThatNobodyCarriesOutIsLaidOutForTheWindowAsItIs) {
    const struct {
        const char* what;
        bool claimedManager;
        bool coversScreen;
    } cases[] = {{"no window manager", false, true}, {"a window manager that does nothing", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ForeignWindow> manager;
        if (c.claimedManager) manager.emplace(xvfb_.display(), 1, 1), manager->claimToBeAWindowManager();
        Platform::WindowOpen open = Platform::openWindowDisplay({.fullscreen = true});
        ASSERT_TRUE(open.display) << open.whyNot;
        PlasmaLooks looks;
        std::string window;
        Probe probe = lookAtThePlasma(
            *open.display,
            [&] {
                if (window.empty()) window = findWindow(getpid());
                return window;
            },
            looks, c.claimedManager ? "fullscreen-refused" : "fullscreen-kiosk");
        const std::unique_ptr<Platform::Clock> clock = Platform::openTimerClock();
        EXPECT_EQ(Platform::runProgram(probe, *clock, demoMain), 0);
        ASSERT_EQ(looks.found.size(), 1u) << "the plasma was never seen";
        EXPECT_EQ(looks.found[0], "");
        ASSERT_TRUE(looks.sizes[0]);
        if (c.coversScreen) {
            EXPECT_EQ(looks.sizes[0]->width, 1280);
            EXPECT_EQ(looks.sizes[0]->height, 1024);
        } else {
            EXPECT_LT(looks.sizes[0]->width, 1280) << "the test's window manager carried full screen out after all";
        }
    }
}

// A loop's runs in one window: the window the first run opened shows every run, each farewell held, and
// closes once, after the last.
TEST_F(WindowShow, ALoopKeepsItsWindowFromRunToRun) {
    Platform::WindowOpen open = Platform::openWindowDisplay({.farewellMilliseconds = 0});
    ASSERT_TRUE(open.display) << open.whyNot;
    std::map<int, std::set<std::string>> windows;  // by the run's own start-up text
    Platform::Loop loop(2);
    int run = 0;
    Probe probe(*open.display, [&](const Pc::ScreenSnapshot& screen) {
        if (screen.rows == 50 && screen.cells[0] == 'r') windows[run].insert(findWindow(getpid()));
    });
    const auto shortShow = [](Platform::Machine& m) {
        selectTextMode(m);
        setScreenSize(m, 80, 50);
        printText(m, "run");
        playMusic(m, "mft255l32cdefg");  // in the foreground: returns once it has played
        setScreenSize(m, 80, 25);
        printLine(m, "bye");
        endProgram(m);
    };
    for (; loop.again(); ++run) EXPECT_EQ(Platform::runProgram(probe, *Platform::openTimerClock(), shortShow, loop), 0);
    EXPECT_EQ(loop.runs(), 2);
    ASSERT_EQ(windows.size(), 2u) << "a run showed nothing";
    EXPECT_EQ(windows[0], windows[1]) << "the second run is shown in another window";
    EXPECT_EQ(windows[0].size(), 1u);
    EXPECT_FALSE(windows[0].count("")) << "the window was not there (mapped) at every picture";
    EXPECT_FALSE(XSession::capture("xdotool search --pid " + std::to_string(getpid()))) << "the window is still there";
}

// The program as xscreensaver runs it: --window-id, or --root with the window in XSCREENSAVER_WINDOW. The
// show runs in that window (and loops; a whole run is left to the loop's own tests), and SIGTERM ends it at
// once with status 0, the window left as it was; nothing is written to standard output.
TEST_F(WindowProgram, AsAScreensaverTheShowRunsInTheWindowItIsGivenUntilSIGTERM) {
    ForeignWindow saver(xvfb_.display(), 640, 400);
    const struct {
        const char* what;
        std::map<std::string, std::string> environment;
        std::vector<std::string> arguments;
    } cases[] = {{"--window-id", {}, {"--window-id", "0x" + [&] {
                                          char hex[16];
                                          std::snprintf(hex, sizeof hex, "%x", unsigned(saver.id()));
                                          return std::string(hex);
                                      }()}},
                 {"--root and XSCREENSAVER_WINDOW", {{"XSCREENSAVER_WINDOW", saver.name()}}, {"--root"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto program = start(c.environment, c.arguments);
        ASSERT_TRUE(picturesMove(saver.name(), 2)) << "the show never moved in the window; standard error: " << errors();
        kill(program->pid(), SIGTERM);
        const auto started = std::chrono::steady_clock::now();
        const auto status = program->wait(10s);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        ASSERT_TRUE(status) << "signal " << program->signalled() << "; standard error: " << errors();
        EXPECT_EQ(*status, 0) << "ended " << took.count() << " ms after SIGTERM; standard error: " << errors();
        EXPECT_EQ(output(), "");
        EXPECT_TRUE(saver.exists());
    }
}

}  // namespace
