// What the X server holds for a test's GTK window: the hints a window manager reads, its place and its
// icons; and the close request a window manager sends it.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// The window's X id; 0 while it has no X window.
unsigned long xid_of(GtkWindow* window);

// The atom names of the window's _NET_WM_STATE property (e.g. "_NET_WM_STATE_ABOVE").
std::vector<std::string> net_wm_states(GtkWindow* window);

// The window's _MOTIF_WM_HINTS as set: flags, functions, decorations (a field counts only when its bit
// in the flags is set: 1 functions, 2 decorations).
struct MotifHints {
    long flags = 0, functions = 0, decorations = 0;
};
std::optional<MotifHints> motif_hints(GtkWindow* window);

struct X11WindowFacts {
    int depth = 0;     // 32 for a visual with an alpha channel
    int x = 0, y = 0;  // position on the root window
    int width = 0, height = 0;
    std::vector<std::string> net_wm_state;                  // as net_wm_states
    std::optional<long> motif_decorations;                  // _MOTIF_WM_HINTS decorations, when set
    std::optional<long> motif_functions;                    // _MOTIF_WM_HINTS functions, when set
    std::optional<std::pair<int, int>> min_size, max_size;  // WM_NORMAL_HINTS
    int screen_width = 0, screen_height = 0;
};
X11WindowFacts x11_facts(GtkWindow* window);

// One image of a window's _NET_WM_ICON: its size and its pixels, each 0xAARRGGBB, row by row.
struct X11Icon {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};
// Every image the window offers a taskbar; none when it has no icon.
std::vector<X11Icon> x11_icons(GtkWindow* window);

// The close request a window manager sends for a close button, over a connection of its own to the X
// server (send_close_request in x11_close_request.h). False when the window has no X window yet, the
// display cannot be opened or the window takes no close requests.
bool send_close_request(GtkWindow* window);

}  // namespace test_support
