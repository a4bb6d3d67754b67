/*
 * Reads what the X server holds for a GTK window and drives real input on it. Each query finds the
 * window's Display and XID through GDK; an unrealized window has XID 0, and every query then
 * returns its empty or default result. Pointer and keyboard input run xdotool as a child process,
 * and the close request goes out by XID through the shell_gtk_test helper. Properties are read
 * with XGetWindowProperty into a PropertyData, which frees the buffer when it goes out of scope.
 */
#include "tests/app_gtk/x11_window.h"

#include "tests/shell_gtk/x11_close_request.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace app_gtk_test {

namespace {

Display* display_of(GtkWindow* window) {
    return gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(window)));
}

// 0 until the widget is realized and has a native GdkWindow.
Window xid_of(GtkWindow* window) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    return native ? gdk_x11_window_get_xid(native) : 0;
}

// A property read whole, released with XFree.
struct PropertyData {
    unsigned char* data = nullptr;
    unsigned long count = 0;
    // Frees the buffer XGetWindowProperty allocated; a failed read leaves it null, so nothing is
    // freed.
    ~PropertyData() {
        if (data) XFree(data);
    }
};

// Reads at most 64 items from the start of the property and leaves it in place; `type` filters
// what is returned. True only when the call succeeds and data came back, and an absent property
// gives no data.
bool read_property(Display* display, Window window, const char* name, Atom type, PropertyData& out) {
    Atom actual = None;
    int format = 0;
    unsigned long after = 0;
    return XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type, &actual,
                              &format, &out.count, &after, &out.data) == Success &&
           out.data != nullptr;
}

}  // namespace

// Runs xdotool on PATH with this environment and waits; true only for a normal exit with status 0.
bool xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> args{"xdotool"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool click_at(ScreenPoint point, int repeat) {
    return xdotool({"mousemove", std::to_string(point.x), std::to_string(point.y), "click", "--repeat",
                    std::to_string(repeat), "--delay", "40", "1"});
}

bool wheel_down_at(ScreenPoint point, int notches) {
    return xdotool({"mousemove", std::to_string(point.x), std::to_string(point.y), "click", "--repeat",
                    std::to_string(notches), "--delay", "30", "5"});
}

bool type_text(const std::string& text) { return xdotool({"type", "--delay", "30", text}); }

// False at once for an unrealized window, without opening a connection.
bool send_close_request(GtkWindow* window) {
    const Window xid = xid_of(window);
    return xid != 0 && shell_gtk_test::send_close_request(xid);
}

// Each field keeps its default when its read fails, so callers can tell an unset hint (nullopt)
// from a zero one.
X11WindowFacts x11_facts(GtkWindow* window) {
    X11WindowFacts facts;
    Display* display = display_of(window);
    const Window xid = xid_of(window);
    if (xid == 0) return facts;

    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, xid, &attributes)) {
        facts.depth = attributes.depth;
        facts.width = attributes.width;
        facts.height = attributes.height;
        facts.screen_width = WidthOfScreen(attributes.screen);
        facts.screen_height = HeightOfScreen(attributes.screen);
        Window child = 0;
        // Maps the window's origin into root coordinates, which gives its position on the screen.
        XTranslateCoordinates(display, xid, attributes.root, 0, 0, &facts.x, &facts.y, &child);
    }

    PropertyData states;
    if (read_property(display, xid, "_NET_WM_STATE", XA_ATOM, states)) {
        for (unsigned long i = 0; i < states.count; ++i) {
            // The name XGetAtomName returns belongs to the caller and is freed right after it is
            // copied.
            if (char* name = XGetAtomName(display, reinterpret_cast<Atom*>(states.data)[i])) {
                facts.net_wm_state.emplace_back(name);
                XFree(name);
            }
        }
    }

    PropertyData motif;
    // At least three items must be present before values[2] is read.
    if (read_property(display, xid, "_MOTIF_WM_HINTS", AnyPropertyType, motif) && motif.count >= 3) {
        // flags, functions, decorations, ...: a field counts only when its flag bit is set.
        const long* values = reinterpret_cast<const long*>(motif.data);
        // For example, flags 2 with decorations 0 sets motif_decorations to 0 and leaves
        // motif_functions unset.
        if (values[0] & 1) facts.motif_functions = values[1];
        if (values[0] & 2) facts.motif_decorations = values[2];
    }

    XSizeHints hints{};
    long supplied = 0;
    // Fails when the window has no WM_NORMAL_HINTS, and both sizes stay unset.
    if (XGetWMNormalHints(display, xid, &hints, &supplied)) {
        if (hints.flags & PMinSize) facts.min_size = std::make_pair(hints.min_width, hints.min_height);
        if (hints.flags & PMaxSize) facts.max_size = std::make_pair(hints.max_width, hints.max_height);
    }
    return facts;
}

std::vector<X11Icon> x11_icons(GtkWindow* window) {
    std::vector<X11Icon> icons;
    Display* display = display_of(window);
    const Window xid = xid_of(window);
    if (xid == 0) return icons;
    Atom actual = None;
    int format = 0;
    unsigned long after = 0;
    PropertyData icon;
    // Enough for a few sizes up to 128 x 128; each value is a CARDINAL, which Xlib hands out as a long.
    if (XGetWindowProperty(display, xid, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 16, False,
                           XA_CARDINAL, &actual, &format, &icon.count, &after, &icon.data) != Success ||
        !icon.data || format != 32)
        return icons;
    const unsigned long* values = reinterpret_cast<const unsigned long*>(icon.data);
    // The property holds images back to back, each as width, height, then width × height pixels; a
    // loop step needs at least the two header items.
    for (unsigned long at = 0; at + 2 <= icon.count;) {
        X11Icon image{static_cast<int>(values[at]), static_cast<int>(values[at + 1]), {}};
        const unsigned long pixels = values[at] * values[at + 1];
        at += 2;
        // A declared size larger than what is left ends the walk and keeps only the complete
        // images. For one 32 × 32 image, count is 1026: after the header, at is 2 and 1024 pixels
        // remain, so the image is copied and at becomes 1026, which ends the loop.
        if (pixels > icon.count - at) break;
        for (unsigned long i = 0; i < pixels; ++i)
            image.argb.push_back(static_cast<std::uint32_t>(values[at + i]));
        at += pixels;
        icons.push_back(std::move(image));
    }
    return icons;
}

}  // namespace app_gtk_test
