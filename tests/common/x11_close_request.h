// Asks a window to close the way a window manager does when the user closes it: a WM_PROTOCOLS client
// message carrying WM_DELETE_WINDOW.
#pragma once

#include <X11/Xlib.h>

namespace test_support {

enum class CloseRequest {
    sent,
    // The window does not list WM_DELETE_WINDOW among its WM_PROTOCOLS: its toolkit would not take the
    // message as a close request, so none is sent.
    not_taken,
};

// Sends the request over `display` and waits until the X server has handled it.
CloseRequest send_close_request(Display* display, Window window);

// The same over a connection of its own; false when the display cannot be opened or the window takes no
// close requests.
bool send_close_request(unsigned long window);

}  // namespace test_support
