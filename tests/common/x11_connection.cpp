/*
 * Opens display connections and parses window ids. It also routes every X error into one
 * process-wide flag, which each X11ErrorTrap clears when built and reads through caught(),
 * restoring the previous handler when destroyed.
 */
#include "tests/common/x11_connection.h"

#include <atomic>
#include <cstdlib>

namespace test_support {
namespace {

std::atomic<bool> error_caught{false};

int note_error(Display*, XErrorEvent*) {
    error_caught = true;
    return 0;
}

}  // namespace

DisplayPtr open_display() { return DisplayPtr(XOpenDisplay(nullptr)); }

std::optional<unsigned long> parse_window_id(const char* text) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(text, &end, 0);
    // Rejects empty text, trailing characters and 0: "0x1a" gives 26, "26 " gives nothing.
    if (end == text || *end != '\0' || id == 0) return std::nullopt;
    return id;
}

X11ErrorTrap::X11ErrorTrap() : previous_(XSetErrorHandler(note_error)) { error_caught = false; }

X11ErrorTrap::~X11ErrorTrap() { XSetErrorHandler(previous_); }

bool X11ErrorTrap::caught() const { return error_caught; }

}  // namespace test_support
