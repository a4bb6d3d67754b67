/*
 * Reads window-manager state straight from the X server for a GTK window. Each reader finds the
 * window's X display and id through GDK. It then fetches one property with read_property, which
 * wraps the returned buffer so XFree runs on every path, and turns the items into atom names or
 * the first three Motif fields. x_depth asks for the window's attributes instead.
 */
#include "tests/shell_gtk/x11_window_state.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <memory>
#include <utility>

namespace shell_gtk_test {

namespace {

// What XGetWindowProperty hands back, released with XFree.
using PropertyData = std::unique_ptr<unsigned char, decltype(&XFree)>;

// The property's items (32-bit items come as longs), or none when the window has no such property.
std::optional<std::pair<PropertyData, unsigned long>> read_property(Display* display, Window window,
                                                                    Atom property, Atom type, long length) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 64 allows 64 atoms and 5 covers the five Motif fields. A
    // failed call or no data gives nullopt.
    if (XGetWindowProperty(display, window, property, 0, length, False, type, &actual, &format, &count,
                           &after, &data) != Success ||
        !data)
        return std::nullopt;
    return std::make_pair(PropertyData(data, &XFree), count);
}

Display* display_of(GtkWindow* window) {
    return gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(window)));
}

}  // namespace

unsigned long xid_of(GtkWindow* window) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    // Gives 0 while the widget has no GDK window, before it is realized.
    return native ? gdk_x11_window_get_xid(native) : 0;
}

std::vector<std::string> net_wm_states(GtkWindow* window) {
    std::vector<std::string> names;
    Display* display = display_of(window);
    auto property =
        read_property(display, xid_of(window), XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 64);
    if (!property) return names;
    // Format-32 items arrive as an array of longs, which is what Atom is in Xlib, so the buffer is
    // read as atoms.
    const auto* atoms = reinterpret_cast<const Atom*>(property->first.get());
    for (unsigned long i = 0; i < property->second; ++i) {
        std::unique_ptr<char, decltype(&XFree)> name(XGetAtomName(display, atoms[i]), &XFree);
        if (name) names.emplace_back(name.get());
    }
    return names;
}

std::optional<MotifHints> motif_hints(GtkWindow* window) {
    Display* display = display_of(window);
    auto property = read_property(display, xid_of(window), XInternAtom(display, "_MOTIF_WM_HINTS", False),
                                  AnyPropertyType, 5);
    // Fewer than three items would leave decorations unread, so nothing is returned.
    if (!property || property->second < 3) return std::nullopt;
    const auto* values = reinterpret_cast<const long*>(property->first.get());
    return MotifHints{values[0], values[1], values[2]};
}

int x_depth(GtkWindow* window) {
    XWindowAttributes attributes{};
    // Gives 0 when the attributes cannot be fetched.
    if (!XGetWindowAttributes(display_of(window), xid_of(window), &attributes)) return 0;
    return attributes.depth;
}

}  // namespace shell_gtk_test
