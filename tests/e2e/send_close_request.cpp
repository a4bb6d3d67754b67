// Sends a window the window manager's close request: a WM_PROTOCOLS client message carrying
// WM_DELETE_WINDOW, which is what a window manager sends when the user closes a window.
//
// Usage: e2e_send_close_request WINDOW_ID   (decimal or 0x-prefixed hexadecimal)
// Exit status 0 when the message was sent, 1 when the window does not take close requests or
// cannot be reached, 2 on wrong usage.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct XFreeDeleter {
    void operator()(Atom* atoms) const { XFree(atoms); }
};

bool failed = false;
int note_error(Display*, XErrorEvent*) {
    failed = true;
    return 0;
}

// Whether the window lists WM_DELETE_WINDOW among its WM_PROTOCOLS: only then does its toolkit
// treat the message as a close request.
bool takes_close_requests(Display* display, Window window, Atom delete_window) {
    Atom* protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display, window, &protocols, &count)) return false;
    std::unique_ptr<Atom, XFreeDeleter> owned(protocols);
    for (int i = 0; i < count; ++i) {
        if (protocols[i] == delete_window) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WINDOW_ID\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const unsigned long id = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || id == 0) {
        std::fprintf(stderr, "not a window id: %s\n", argv[1]);
        return 2;
    }
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(note_error);

    const Window window = id;
    const Atom wm_protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    const Atom wm_delete_window = XInternAtom(display.get(), "WM_DELETE_WINDOW", False);
    if (!takes_close_requests(display.get(), window, wm_delete_window)) {
        std::fprintf(stderr, "window 0x%lx takes no close requests\n", id);
        return 1;
    }

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = wm_protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(wm_delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), window, False, NoEventMask, &event);
    XSync(display.get(), False);
    if (failed) {
        std::fprintf(stderr, "cannot send to window 0x%lx\n", id);
        return 1;
    }
    return 0;
}
