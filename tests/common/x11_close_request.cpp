/*
 * Sends a window the close request a window manager would send, but only after reading the
 * window's WM_PROTOCOLS list and finding WM_DELETE_WINDOW in it. The request is a 32-bit
 * ClientMessage whose first data word is that atom and whose second is CurrentTime. The
 * one-argument form opens a connection of its own, which closes when it returns.
 */
#include "tests/common/x11_close_request.h"

#include <X11/Xutil.h>

#include "tests/common/x11_connection.h"

namespace test_support {
namespace {

bool takes_close_requests(Display* display, Window window, Atom delete_window) {
    Atom* protocols = nullptr;
    int count = 0;
    // A failed read counts as a window that takes no close requests.
    if (!XGetWMProtocols(display, window, &protocols, &count)) return false;
    // Takes ownership of the list, so XFree runs on each return from the loop below.
    XFreePtr<Atom> owned(protocols);
    for (int i = 0; i < count; ++i) {
        if (protocols[i] == delete_window) return true;
    }
    return false;
}

}  // namespace

CloseRequest send_close_request(Display* display, Window window) {
    const Atom wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    if (!takes_close_requests(display, window, wm_delete_window)) return CloseRequest::not_taken;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(wm_delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    // Waits for the server, so a test can look for the window's reaction as soon as this returns.
    XSync(display, False);
    return CloseRequest::sent;
}

bool send_close_request(unsigned long window) {
    DisplayPtr display = open_display();
    return display && send_close_request(display.get(), window) == CloseRequest::sent;
}

}  // namespace test_support
