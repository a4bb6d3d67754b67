// What the GTK back end can be told when it is made, and the bounds its windows keep by default.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace shell {

// A window whose web process ends on its own (a crash, the memory limit) loads its page again, at most
// kMaxPageReloads times in any span of kPageReloadSpan: a page that ends its process at once would
// otherwise be loaded without end. A further end within the span loads the page when the span allows.
inline constexpr int kMaxPageReloads = 3;
inline constexpr std::chrono::milliseconds kPageReloadSpan = std::chrono::seconds(60);

// After the user dismisses a window's print dialog, the prints its page asks for are held for
// kPrintHoldOff, twice as long after each further dismissal while the page keeps asking, up to
// kPrintHoldOffLongest, so that a page cannot put the dialog back as fast as the user leaves it. A print
// asked for kPrintHoldOffForgotten or more after the last hold ended, or one the user goes through with,
// starts over.
inline constexpr std::chrono::milliseconds kPrintHoldOff = std::chrono::seconds(2);
inline constexpr std::chrono::milliseconds kPrintHoldOffLongest = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kPrintHoldOffForgotten = std::chrono::seconds(10);

struct GtkBackendOptions {
    // When set, a window's print() and its page's own print() call this with the URL of the page instead
    // of opening the system's print dialog (for tests that only need to see that printing was asked for).
    std::function<void(const std::string& page_url)> print_dialog_override;
    // The span of the page reload bound (tests shorten it, to see a held reload come).
    std::chrono::milliseconds page_reload_span = kPageReloadSpan;
    // The first hold-off of prints after a dismissed print dialog (tests shorten it).
    std::chrono::milliseconds print_hold_off = kPrintHoldOff;
    // How long after a hold has ended a print starts the hold-off over (tests shorten it).
    std::chrono::milliseconds print_hold_off_forgotten = kPrintHoldOffForgotten;
    // The tag of the back end's diagnostic lines, "[<tag>] …", so that they begin as the program's own
    // do; empty: GLib's program name.
    std::string diagnostic_tag;
};

}  // namespace shell
