// A connection to the X server for test programs and tools of their own: its owner, the window id a tool
// is given, and the X errors the program's requests cause.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>

namespace test_support {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
// A connection of its own to the X server, closed with the object.
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens the display that DISPLAY names; null when it cannot be opened.
DisplayPtr open_display();

// Releases with XFree what Xlib hands out (property data, atom names, protocol lists).
struct XFreeDeleter {
    void operator()(void* data) const {
        if (data) XFree(data);
    }
};
template <class T>
using XFreePtr = std::unique_ptr<T, XFreeDeleter>;

// A window id given in decimal or with a 0x prefix in hexadecimal; nothing for anything else or for 0.
std::optional<unsigned long> parse_window_id(const char* text);

// Notes every X error of the process from construction to destruction instead of letting Xlib end the
// program. Xlib has one error handler for the whole process: for tools, never inside a program whose GTK
// has installed its own.
class X11ErrorTrap {
  public:
    X11ErrorTrap();
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Whether an error came since construction (errors come in once the server has answered: XSync first).
    bool caught() const;

  private:
    XErrorHandler previous_;
};

}  // namespace test_support
