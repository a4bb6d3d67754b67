/*
 * Opens its own display connection, which closes on every return, and sends the WM_PROTOCOLS
 * client message carrying the WM_DELETE_WINDOW atom straight to the window, flushing so it goes
 * out before that connection is closed.
 */
#include "tests/shell_gtk/x11_close_request.h"

#include <X11/Xlib.h>

#include <memory>

namespace shell_gtk_test {

bool send_close_request(unsigned long xid) {
    std::unique_ptr<Display, decltype(&XCloseDisplay)> connection(XOpenDisplay(nullptr), &XCloseDisplay);
    if (!connection) return false;
    Display* display = connection.get();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, xid, False, NoEventMask, &event);
    XFlush(display);
    return true;
}

}  // namespace shell_gtk_test
