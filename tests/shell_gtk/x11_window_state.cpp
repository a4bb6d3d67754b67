#include "tests/shell_gtk/x11_window_state.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace shell_gtk_test {

namespace {

Display* display_of(GtkWindow* window) {
    return gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(window)));
}

}  // namespace

unsigned long xid_of(GtkWindow* window) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    return native ? gdk_x11_window_get_xid(native) : 0;
}

std::vector<std::string> net_wm_states(GtkWindow* window) {
    std::vector<std::string> names;
    Display* display = display_of(window);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, xid_of(window), XInternAtom(display, "_NET_WM_STATE", False), 0, 64,
                           False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data) {
        for (unsigned long i = 0; i < count; ++i) {
            if (char* name = XGetAtomName(display, reinterpret_cast<Atom*>(data)[i])) {
                names.emplace_back(name);
                XFree(name);
            }
        }
        XFree(data);
    }
    return names;
}

std::optional<MotifHints> motif_hints(GtkWindow* window) {
    Display* display = display_of(window);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<MotifHints> hints;
    Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    if (XGetWindowProperty(display, xid_of(window), motif, 0, 5, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (count >= 3) {
            const long* values = reinterpret_cast<const long*>(data);
            hints = MotifHints{values[0], values[1], values[2]};
        }
        XFree(data);
    }
    return hints;
}

int x_depth(GtkWindow* window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_of(window), xid_of(window), &attributes)) return 0;
    return attributes.depth;
}

}  // namespace shell_gtk_test
