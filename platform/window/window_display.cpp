// The SDL window display: the event pump, the picture's way to the screen, keys, the farewell.
//
// Implements Platform::Display. Everything SDL is on the main thread except wake(). Under X, wake() writes to
// an eventfd that the main thread waits on beside the X connection; elsewhere it pushes an event (SDL_PushEvent
// is safe from any thread), which SDL's x11 driver would carry to the waiting thread as a message through the
// X server: two trips through it for every wake-up, many a frame. The picture's way to the screen is
// window_drawing's.
#include "platform/window/window_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/keyboard.h"
#include "platform/pc/code_page_font.h"
#include "platform/pc/icon.h"
#include "platform/pc/screen_text.h"
#include "platform/quiet_stderr.h"
#include "platform/window/window_drawing.h"
#include "platform/window/window_keys.h"
#include "platform/window/window_picture.h"
#include "platform/window/x_connection.h"
#include "platform/window/x_window.h"

namespace Platform {
namespace {

// The picture's shape on the PC's monitor: 720 x 400 dots filled a 4:3 screen.
constexpr int LogicalWidth = 720;
constexpr int LogicalHeight = 540;
// The window takes this share of the desktop's usable area by default: large, but leaving the panels and
// the window's frame in view.
constexpr double DesktopShare = 0.85;
// A wait in the event pump never sleeps longer than this; every wake-up pushes an event, so this is only a
// guard against a lost one.
constexpr Uint32 PumpTimeoutMs = 250;
// After the window is closed, the program has this long to reach its end through the Escape it was given.
constexpr Uint32 ClosedGraceMs = 3000;

std::string sdlError(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

class WindowDisplay final : public Display {
public:
    WindowDisplay(std::unique_ptr<TextPixels::CodePageFont> font, SDL_Window* window,
                  std::unique_ptr<WindowDrawing> drawing, Uint32 wakeType, int farewellMs, bool foreign)
        : font_(std::move(font)),
          window_(window),
          drawing_(std::move(drawing)),
          wakeType_(wakeType),
          farewellMs_(farewellMs),
          foreign_(foreign) {}

    ~WindowDisplay() override {
        closeWindow();
        if (wakeFd_ >= 0) close(wakeFd_);
    }

    // Waits from now on on SDL's X connection (the one it reads events from) and on an eventfd that wake()
    // writes to; without one (none could be made), in SDL's wait, woken by an event.
    void waitOnX(::Display* x) {
        wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd_ >= 0) x_ = x;
    }

    void start(Keyboard& keys, const MusicQueue&) override { keys_ = &keys; }

    bool setRows(int rows, std::string& whyNot) override {
        if (rows == 25 || rows == 50) return true;
        whyNot = "the window shows 25 or 50 rows, not " + std::to_string(rows);
        return false;
    }

    void show(const Pc::ScreenSnapshot& screen) override {
        if (window_ && !closed_) drawing_->show(screen);
    }

    bool waitUntil(const std::function<bool()>& done, Clock&) override {
        // What came in while the frame was drawn is taken in before done() is asked: on a machine slower
        // than the music the player's event is already pending on entry, and keys, the close button and
        // SIGTERM would otherwise never be seen.
        handleQueued();
        while (!done()) {
            if (closed_ && SDL_GetTicks() - closedAt_ > ClosedGraceMs) return false;
            pump(PumpTimeoutMs);
        }
        return true;
    }

    bool hasKeyboard() override { return !closed_; }

    void wake() override {
        // Other threads (the clock's, the terminal's keys) may call this until the program is over; once the
        // window has closed there is no event queue to push to.
        std::lock_guard guard(wakeLock_);
        if (!window_) return;
        // One wake event in the queue at a time: a busy main thread must not find thousands waiting.
        if (wakePending_.exchange(true)) return;
        if (wakeFd_ >= 0) {
            eventfd_write(wakeFd_, 1);
            return;
        }
        SDL_Event event{};
        event.type = wakeType_;
        if (SDL_PushEvent(&event) != 1) wakePending_ = false;
    }

    void giveBack(const Pc::ScreenSnapshot& finalScreen) override {
        show(finalScreen);
        // Only a farewell with something written on it stays a moment: a show stopped by a key leaves a
        // blank screen, and the user asked for it to go. A fresh key press (not a held key repeating)
        // ends the farewell sooner.
        const std::string text = Pc::screenTextUtf8(finalScreen);
        if (!closed_ && !text.empty()) {
            const std::uint64_t keys = keys_->keyDownCount();
            const Uint32 until = SDL_GetTicks() + Uint32(farewellMs_);
            farewell_ = true;
            while (!closed_ && keys_->keyDownCount() == keys && SDL_GetTicks() < until)
                pump(std::min<Uint32>(PumpTimeoutMs, until - SDL_GetTicks()));
            farewell_ = false;
        }
        closeWindow();
        keys_ = nullptr;
        // Started from a terminal: leave the final screen's text there, as the terminal display does.
        if (!foreign_ && isatty(STDOUT_FILENO)) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        }
    }

private:
    // Waits up to `timeoutMs` for an event or a wake-up, then handles all the events that are queued.
    void pump(Uint32 timeoutMs) {
        if (!x_) {
            SDL_Event event;  // a real event: SDL 2.26 drops a pushed event when waiting with a null pointer
            if (!SDL_WaitEventTimeout(&event, int(timeoutMs))) return;
            handle(event);
            handleQueued();
            return;
        }
        // Xlib may hold events it read meanwhile (waiting for a reply to a request made while an event was
        // handled, say) that the connection no longer shows: those are taken first, and nothing reads the
        // connection between the last look into Xlib's queue and the wait.
        if (handleQueued() || XEventsQueued(x_, QueuedAlready) > 0) return;
        pollfd fds[2] = {{XConnectionNumber(x_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, int(timeoutMs)) <= 0) return;
        if (fds[1].revents & POLLIN) {
            // Cleared before it is read: a wake() from now on writes again, one before was for what done()
            // will find.
            wakePending_ = false;
            eventfd_t count;
            eventfd_read(wakeFd_, &count);
        }
        if (fds[0].revents) handleQueued();
    }

    // Handles every event the window system and other threads have queued, without waiting; false when there
    // was none.
    bool handleQueued() {
        SDL_Event event;
        bool any = false;
        while (SDL_PollEvent(&event)) {
            handle(event);
            any = true;
        }
        return any;
    }

    void handle(const SDL_Event& event) {
        if (event.type == wakeType_) {
            wakePending_ = false;
            return;
        }
        switch (event.type) {
        case SDL_QUIT: closeRequested(); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) closeRequested();
            else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) redraw(true);
            else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) redraw(false);
            break;
        case SDL_SYSWMEVENT:
            // Another program's window, destroyed: nothing is left to show in.
            if (foreign_ && window_ && event.syswm.msg && XWindow::destroyed(*event.syswm.msg, window_))
                closeRequested();
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            redraw(true);  // the textures' contents may be gone
            break;
        case SDL_KEYDOWN:
            if (keys_ && !foreign_ && (!farewell_ || !event.key.repeat))
                keys_->keyDown(WindowKeys::pcKey(event.key.keysym, typedText()));
            break;
        case SDL_MOUSEBUTTONDOWN:
            // A click is not a key; a double-click (and the fourth click of a quadruple one) switches
            // between the window and the whole desktop.
            if (!foreign_ && event.button.button == SDL_BUTTON_LEFT && event.button.clicks % 2 == 0) toggleFullscreen();
            break;
        default: break;  // text typed without a key going down (an input method) is not a key press
        }
    }

    void toggleFullscreen() {
        if (!window_ || closed_) return;
        const bool full =
            (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    // The text the window system typed with the key press just taken from the queue: it queues that right
    // behind the key's own event.
    std::string typedText() {
        SDL_Event next;
        if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1 || next.type != SDL_TEXTINPUT)
            return "";
        SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
        return next.text.text;
    }

    // Closing the window is the user's Escape; the window goes at once, the program ends on its own way.
    void closeRequested() {
        if (closed_) return;
        closed_ = true;
        closedAt_ = SDL_GetTicks();
        if (window_ && !foreign_) SDL_HideWindow(window_);  // another program's window stays as it is
        if (keys_) keys_->keyDown("\x1b");
    }

    void redraw(bool resized) {
        if (window_ && !closed_) drawing_->redraw(resized);
    }

    void closeWindow() {
        SDL_Window* window = nullptr;
        {
            std::lock_guard guard(wakeLock_);
            std::swap(window, window_);
        }
        if (!window) return;
        x_ = nullptr;  // closed with SDL's video below
        SDL_ShowCursor(SDL_ENABLE);
        drawing_.reset();
        SDL_DestroyWindow(window);
        if (foreign_) SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // The errors of the last requests (in another program's window, say) come in as the connection closes.
        unwatchXConnection();
    }

    std::unique_ptr<TextPixels::CodePageFont> font_;  // the drawing keeps a reference
    SDL_Window* window_;
    std::unique_ptr<WindowDrawing> drawing_;
    const Uint32 wakeType_;
    const int farewellMs_;
    const bool foreign_;        // another program's window: no keys from it, no full screen
    Keyboard* keys_ = nullptr;  // the machine's, from start to the end of giveBack
    std::atomic<bool> wakePending_{false};
    int wakeFd_ = -1;         // under X: wake()'s eventfd
    ::Display* x_ = nullptr;  // and SDL's connection, waited on beside it
    std::mutex wakeLock_;     // wake() against closeWindow(): window_ is read by other threads under it
    bool closed_ = false;
    bool farewell_ = false;
    Uint32 closedAt_ = 0;
};

// The default window size: 4:3, the desktop's usable area times DesktopShare.
void defaultSize(int& width, int& height) {
    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    const WindowPicture::Rect fit =
        WindowPicture::letterbox(int(usable.w * DesktopShare), int(usable.h * DesktopShare));
    width = std::max(fit.w, LogicalWidth / 2);
    height = std::max(fit.h, LogicalHeight / 2);
}

// SDL's own log would write to standard error, which is the user's terminal, in the middle of a show.
void SDLCALL discardLog(void*, int, SDL_LogPriority, const char*) {}

// The window's own icon, for the window manager and the task bar (_NET_WM_ICON under X): the desktop entry's
// icon, drawn the same way, at the size they ask for most. A window without one still shows the show.
void setWindowIcon(SDL_Window* window, const TextPixels::CodePageFont& font) {
    constexpr int Size = 48;
    const Icon::Pixels icon = Icon::drawIcon(font, Size);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, Size, Size, 24, SDL_PIXELFORMAT_RGB24);
    if (!surface) return;
    for (int y = 0; y < Size; ++y) {
        Uint8* row = static_cast<Uint8*>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < Size; ++x) {
            const Pc::Rgb dot = icon[std::size_t(y * Size + x)];
            row[3 * x] = dot.r, row[3 * x + 1] = dot.g, row[3 * x + 2] = dot.b;
        }
    }
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace

WindowOpen openWindowDisplay(const WindowSettings& settings) {
    WindowOpen open;
    // Only a desktop's display counts. Left to itself SDL also takes the console's own graphics (KMS), which
    // would take the screen from under a terminal, or falls back to its invisible offscreen driver. A
    // driver named in SDL_VIDEODRIVER is the user's choice and is taken as it is.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const bool userChoice = chosen && *chosen;
    const bool foreign = settings.foreignWindow.has_value();
    const char* xDisplay = std::getenv("DISPLAY");
    if (foreign && !userChoice && (!xDisplay || !*xDisplay)) {
        open.whyNot = "no X display for the screensaver's window (DISPLAY is not set)";
        return open;
    }
    if (!userChoice && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        open.whyNot = "no graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return open;
    }
    // Another program's window is an X window.
    if (foreign && !userChoice) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_LogSetOutputFunction(discardLog, nullptr);
    // The display servers' client libraries and the OpenGL drivers say on standard error what they tried
    // (a Wayland client without XDG_RUNTIME_DIR, say); SDL's error says what matters, in the reason.
    QuietStderr quiet;
    // Xlib's fatal errors, until the display is given back (or not made): the X server going away ends the
    // show at once, the terminal given back first; another program's window can go at any moment, under any
    // request SDL makes, and X errors about it are passed over. Set before SDL's set-up, which keeps the
    // handler it finds and puts it back as it closes the display, when the last requests' errors come in.
    struct Watch {
        bool on = true;
        ~Watch() {
            if (on) unwatchXConnection();
        }
    } watch;
    watchXConnection(settings.lost, foreign);
    // A window for a desktop program: let the compositor keep compositing.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        open.whyNot = sdlError("no graphical display");
        return open;
    }
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (foreign && driver != "x11") {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        open.whyNot = "the screensaver's window is an X window: SDL's x11 driver is needed, not " + driver;
        return open;
    }
    if (!userChoice && driver != "x11" && driver != "wayland") {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        open.whyNot = "no graphical display (only SDL's " + driver + " driver would start)";
        return open;
    }
    // The font is read only now that a window can be shown: a program that shows none never touches it.
    TextPixels::CodePageFont font;
    try {
        font = TextPixels::codePageFont();
    } catch (const TextPixels::FontError& e) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        open.whyNot = e.what();
        return open;
    }
    const Uint32 wakeType = SDL_RegisterEvents(1);
    if (wakeType == Uint32(-1)) {
        open.whyNot = sdlError("cannot take an event type for waking the window");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return open;
    }
    SDL_Window* window = nullptr;
    if (foreign) {
        // Asked of the X server first: SDL would take a window that does not exist for an X error that ends
        // the program.
        std::uint32_t id = *settings.foreignWindow;
        std::string whyNot;
        if (!XWindow::findWindow(id, whyNot)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            open.whyNot = whyNot;
            return open;
        }
        window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(std::uintptr_t(id)));
        if (window) {
            XWindow::followForeignWindow(window);
            SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // its DestroyNotify
        }
    } else {
        int width = 0, height = 0;
        defaultSize(width, height);
        // Created full screen, the window keeps this size for when a double-click leaves that.
        const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                             (settings.fullscreen ? Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u);
        window = SDL_CreateWindow("kebabia", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
        // Full screen is the window manager's to carry out; with none (a kiosk), SDL would believe it done
        // and lay the picture out for a screen the window does not cover.
        SDL_Rect screen{};
        if (window && settings.fullscreen && driver == "x11" && !XWindow::windowManagerRuns() &&
            SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &screen) == 0)
            XWindow::coverScreen(window, {screen.w, screen.h});
    }
    // The font outlives the drawing that keeps a reference to it: both go with the display.
    auto heldFont = std::make_unique<TextPixels::CodePageFont>(std::move(font));
    std::unique_ptr<WindowDrawing> drawing;
    std::string whyNoDrawing;
    if (window) {
        if (!foreign) {
            SDL_SetWindowMinimumSize(window, LogicalWidth / 4, LogicalHeight / 4);
            setWindowIcon(window, *heldFont);  // another program's window keeps its own
        }
        // The picture is laid out for the size the window really has, which under X may not be the size
        // SDL asked for (a window manager that refused it).
        VisibleSize visible;
        if (driver == "x11")
            visible = [window](int& w, int& h) {
                const std::optional<XWindow::Size> size = XWindow::realSize(window);
                if (size) w = size->width, h = size->height;
                return size.has_value();
            };
        drawing = openWindowDrawing(window, *heldFont, whyNoDrawing, visible);  // black until the first picture
    }
    if (!drawing) {
        open.whyNot = window ? whyNoDrawing
                             : sdlError(foreign ? "cannot draw in the screensaver's window" : "cannot open a window");
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return open;
    }
    if (!foreign) {
        SDL_ShowCursor(SDL_DISABLE);
        SDL_StartTextInput();
    }
    SDL_SysWMinfo system;
    SDL_VERSION(&system.version);
    const bool x11 = SDL_GetWindowWMInfo(window, &system) && system.subsystem == SDL_SYSWM_X11;
    if (x11) watchShowWindow(static_cast<unsigned long>(system.info.x11.window));
    auto display = std::make_unique<WindowDisplay>(std::move(heldFont), window, std::move(drawing), wakeType,
                                                   std::max(0, settings.farewellMilliseconds), foreign);
    if (x11) display->waitOnX(system.info.x11.display);
    open.display = std::move(display);
    watch.on = false;  // the display's own now, until it closes the window
    return open;
}

}  // namespace Platform
