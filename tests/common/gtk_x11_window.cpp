/*
 * Reads what the X server holds for a GTK window and sends it the close request. read_property is
 * the one reader: it turns an unrealized window (XID 0), a failed call or an absent property into
 * nullopt, and otherwise returns the items with their count and format. net_wm_states and
 * motif_hints each make one query; x11_facts combines them with the window's attributes and
 * WM_NORMAL_HINTS, and x11_icons walks _NET_WM_ICON image by image.
 */
#include "tests/common/gtk_x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include "tests/common/x11_close_request.h"
#include "tests/common/x11_connection.h"

namespace test_support {
namespace {

Display* display_of(GtkWindow* window) {
    return gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(window)));
}

// A property's items (32-bit items come as longs), up to `length` of them.
struct Property {
    XFreePtr<unsigned char> data;
    unsigned long count = 0;
    int format = 0;
};

std::optional<Property> read_property(Display* display, Window window, const char* name, Atom type,
                                      long length) {
    // Asks the server nothing for an unrealized window, so each query then comes back empty.
    if (window == 0) return std::nullopt;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, length, False,
                                         type, &actual, &format, &count, &after, &data) == Success;
    // The buffer goes into an XFreePtr before any check, so it is held even when the read is then
    // rejected.
    XFreePtr<unsigned char> owned(data);
    if (!read || !owned) return std::nullopt;
    return Property{std::move(owned), count, format};
}

}  // namespace

// 0 until the widget is realized and has a native GdkWindow.
unsigned long xid_of(GtkWindow* window) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    return native ? gdk_x11_window_get_xid(native) : 0;
}

std::vector<std::string> net_wm_states(GtkWindow* window) {
    std::vector<std::string> names;
    Display* display = display_of(window);
    // Up to 64 atoms; any states beyond those are not read.
    auto property = read_property(display, xid_of(window), "_NET_WM_STATE", XA_ATOM, 64);
    if (!property) return names;
    const auto* atoms = reinterpret_cast<const Atom*>(property->data.get());
    for (unsigned long i = 0; i < property->count; ++i) {
        XFreePtr<char> name(XGetAtomName(display, atoms[i]));
        if (name) names.emplace_back(name.get());
    }
    return names;
}

// Asks for 5 items but needs only the first three, so shorter hints still count.
std::optional<MotifHints> motif_hints(GtkWindow* window) {
    // flags, functions, decorations, input mode, status
    auto property = read_property(display_of(window), xid_of(window), "_MOTIF_WM_HINTS", AnyPropertyType, 5);
    if (!property || property->count < 3) return std::nullopt;
    const auto* values = reinterpret_cast<const long*>(property->data.get());
    // The flags come back as stored; x11_facts applies them.
    return MotifHints{values[0], values[1], values[2]};
}

// Fields stay at their defaults when the window is unrealized or a read fails.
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
        // Gives the window's origin in root coordinates, that is its position on the screen.
        XTranslateCoordinates(display, xid, attributes.root, 0, 0, &facts.x, &facts.y, &child);
    }

    facts.net_wm_state = net_wm_states(window);
    if (auto motif = motif_hints(window)) {
        // A field counts only when its flag bit is set: flags 2 sets motif_decorations and leaves
        // motif_functions nullopt.
        if (motif->flags & 1) facts.motif_functions = motif->functions;
        if (motif->flags & 2) facts.motif_decorations = motif->decorations;
    }

    XSizeHints hints{};
    long supplied = 0;
    // Fails when the window has no WM_NORMAL_HINTS; both sizes then stay unset.
    if (XGetWMNormalHints(display, xid, &hints, &supplied)) {
        if (hints.flags & PMinSize) facts.min_size = std::make_pair(hints.min_width, hints.min_height);
        if (hints.flags & PMaxSize) facts.max_size = std::make_pair(hints.max_width, hints.max_height);
    }
    return facts;
}

std::vector<X11Icon> x11_icons(GtkWindow* window) {
    std::vector<X11Icon> icons;
    // Enough for a few sizes up to 128 x 128; each value is a CARDINAL, which Xlib hands out as a long.
    auto icon = read_property(display_of(window), xid_of(window), "_NET_WM_ICON", XA_CARDINAL, 1 << 16);
    // Any other format would not be read as longs.
    if (!icon || icon->format != 32) return icons;
    const unsigned long* values = reinterpret_cast<const unsigned long*>(icon->data.get());
    // Images come back to back as width, height, then width × height pixels; a step needs both
    // header items.
    for (unsigned long at = 0; at + 2 <= icon->count;) {
        X11Icon image{static_cast<int>(values[at]), static_cast<int>(values[at + 1]), {}};
        const unsigned long pixels = values[at] * values[at + 1];
        at += 2;
        // A declared size larger than what remains ends the walk and keeps the complete images.
        // One 32 × 32 image gives count 1026: after the header, at is 2, its 1024 pixels fit, and
        // at reaches 1026, which ends the loop.
        if (pixels > icon->count - at) break;
        for (unsigned long i = 0; i < pixels; ++i)
            image.argb.push_back(static_cast<std::uint32_t>(values[at + i]));
        at += pixels;
        icons.push_back(std::move(image));
    }
    return icons;
}

bool send_close_request(GtkWindow* window) {
    const unsigned long xid = xid_of(window);
    // `xid` is an unsigned long, so this calls the XID overload rather than this function.
    return xid != 0 && send_close_request(xid);
}

}  // namespace test_support
