// The X server's answers that SDL does not give: over XCB, each query on a connection of its own.
#include "platform/window/x_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace XWindow {
namespace {

// Puts questions about windows straight to the X server. A Connection is opened inside each call
// that needs one and closed by its destructor on every return path, so no state passes from call
// to call. Calls that start from an SDL window first get its X id from xidOf, where 0 means a
// driver other than X11, and then do nothing. followForeignWindow alone works on SDL's own Xlib
// connection, because the X server keeps an event mask per client.
struct Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_screen_t* screen = nullptr;
    ~Connection() {
        if (xcb) xcb_disconnect(xcb);
    }
};

// The display in DISPLAY, and its default screen; false when it does not open.
bool connect(Connection& connection) {
    int screenNumber = 0;
    // xcb_connect returns an object even when it fails, never null, so the error has to be asked
    // for, and the destructor must disconnect a failed connection too.
    connection.xcb = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection.xcb)) return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.xcb));
    // A screen number past the end of the list leaves rem at 0, which gives a null screen and so
    // false.
    for (int n = 0; screens.rem > 0 && n < screenNumber; ++n) xcb_screen_next(&screens);
    connection.screen = screens.rem > 0 ? screens.data : nullptr;
    return connection.screen != nullptr;
}

// XCB hands out replies allocated with malloc, and the caller frees them.
template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

std::optional<Size> geometry(const Connection& connection, std::uint32_t id) {
    // With null for the error pointer XCB drops the error and returns a null reply, so an id that
    // names nothing ends as nullopt.
    Owned<xcb_get_geometry_reply_t> reply(
        xcb_get_geometry_reply(connection.xcb, xcb_get_geometry(connection.xcb, id), nullptr), &std::free);
    if (!reply) return std::nullopt;
    return Size{reply->width, reply->height};
}

// The window a window property names (the first of type WINDOW), or 0.
std::uint32_t windowProperty(const Connection& connection, std::uint32_t window, xcb_atom_t property) {
    // Reads without deleting, from offset 0, one 32-bit unit: a single window id.
    Owned<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection.xcb,
                               xcb_get_property(connection.xcb, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr),
        &std::free);
    // An absent property still gets a reply, with type None and no value, so a reply alone proves
    // nothing.
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// The X window SDL draws `window` in; 0 for another driver.
std::uint32_t xidOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return std::uint32_t(info.info.x11.window);
}

std::string hex(std::uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", unsigned(id));
    return text;
}

}  // namespace

std::optional<Size> findWindow(std::uint32_t& id, std::string& whyNot) {
    Connection connection;
    const char* display = std::getenv("DISPLAY");
    if (!connect(connection)) {
        whyNot = std::string("cannot open the X display ") + (display && *display ? display : "(DISPLAY is not set)");
        return std::nullopt;
    }
    if (id == 0) id = connection.screen->root;
    const std::optional<Size> size = geometry(connection, id);
    if (!size) whyNot = "no window " + hex(id) + " on the X display " + (display ? display : "");
    return size;
}

bool windowManagerRuns() {
    Connection connection;
    if (!connect(connection)) return false;
    constexpr char Name[] = "_NET_SUPPORTING_WM_CHECK";
    Owned<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection.xcb, xcb_intern_atom(connection.xcb, 1, sizeof Name - 1, Name), nullptr),
        &std::free);
    // The request asks for the atom only if it exists, so NONE means that no client has made this
    // name on the server.
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;
    const std::uint32_t check = windowProperty(connection, connection.screen->root, atom->atom);
    // A window manager that died can leave root's property naming a window that is gone; the
    // second read then gives 0, which differs from check.
    return check != 0 && windowProperty(connection, check, atom->atom) == check;
}

std::optional<Size> realSize(SDL_Window* window) {
    const std::uint32_t id = xidOf(window);
    Connection connection;
    if (id == 0 || !connect(connection)) return std::nullopt;
    return geometry(connection, id);
}

void coverScreen(SDL_Window* window, Size size) {
    const std::uint32_t id = xidOf(window);
    Connection connection;
    if (id == 0 || !connect(connection)) return;
    // The server reads the values in the order of the mask's bits: x, y, width, height.
    const std::uint32_t values[] = {0, 0, std::uint32_t(size.width), std::uint32_t(size.height)};
    // This only queues the request; waiting for the geometry reply sends it before the connection
    // closes.
    xcb_configure_window(connection.xcb, id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    geometry(connection, id);  // a round trip: the change is made before SDL looks again
}

void followForeignWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) return;
    // XSelectInput replaces this client's whole mask on the window, so the events already selected
    // are put in again.
    XSelectInput(info.info.x11.display, info.info.x11.window,
                 attributes.your_event_mask | StructureNotifyMask | ExposureMask);
}

bool destroyed(const SDL_SysWMmsg& message, SDL_Window* window) {
    if (message.subsystem != SDL_SYSWM_X11) return false;
    const XEvent& event = message.msg.x11.event;
    return event.type == DestroyNotify && std::uint32_t(event.xdestroywindow.window) == xidOf(window);
}

}  // namespace XWindow
