// Sends a window the window manager's close request: a WM_PROTOCOLS client message carrying
// WM_DELETE_WINDOW, which is what a window manager sends when the user closes a window.
//
// Usage: e2e_send_close_request WINDOW_ID   (decimal or 0x-prefixed hexadecimal)
// Exit status 0 when the message was sent, 1 when the window does not take close requests or
// cannot be reached, 2 on wrong usage.
#include <cstdio>

#include "tests/common/x11_close_request.h"
#include "tests/common/x11_connection.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WINDOW_ID\n", argv[0]);
        return 2;
    }
    const auto id = test_support::parse_window_id(argv[1]);
    if (!id) {
        std::fprintf(stderr, "not a window id: %s\n", argv[1]);
        return 2;
    }
    test_support::DisplayPtr display = test_support::open_display();
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    test_support::X11ErrorTrap errors;
    if (test_support::send_close_request(display.get(), *id) == test_support::CloseRequest::not_taken) {
        std::fprintf(stderr, "window 0x%lx takes no close requests\n", *id);
        return 1;
    }
    if (errors.caught()) {
        std::fprintf(stderr, "cannot send to window 0x%lx\n", *id);
        return 1;
    }
    return 0;
}
