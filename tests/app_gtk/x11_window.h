// The X server's side of the client's windows: real pointer and keyboard input (xdotool, through XTEST),
// the close request a window manager sends, and the hints a window manager reads.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/app_gtk/page_probe.h"

namespace app_gtk_test {

// Runs xdotool with the arguments and waits for it; false when it could not run or failed.
bool xdotool(const std::vector<std::string>& arguments);
// Moves the pointer there and clicks the primary button `repeat` times.
bool click_at(ScreenPoint point, int repeat = 1);
// Turns the mouse wheel `notches` times downwards with the pointer there.
bool wheel_down_at(ScreenPoint point, int notches);
// Types the text into whatever has the keyboard focus.
bool type_text(const std::string& text);

// A WM_DELETE_WINDOW client message to the window, as a window manager sends for a close button; over a
// connection of its own to the X server. False when the display cannot be opened.
bool send_close_request(GtkWindow* window);

struct X11WindowFacts {
    int depth = 0;     // 32 for a visual with an alpha channel
    int x = 0, y = 0;  // position on the root window
    int width = 0, height = 0;
    std::vector<std::string> net_wm_state;                  // atom names, e.g. "_NET_WM_STATE_ABOVE"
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

}  // namespace app_gtk_test
