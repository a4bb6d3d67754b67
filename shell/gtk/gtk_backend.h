// The GTK 3 + WebKitGTK 4.1 back end of the shell.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "shell/backend.h"
#include "support/core/result.h"

namespace shell {

// A window whose web process ends on its own (a crash, the memory limit) loads its page again, at most
// kMaxPageReloads times in any span of kPageReloadSpan: a page that ends its process at once would
// otherwise be loaded without end. A further end within the span loads the page when the span allows.
inline constexpr int kMaxPageReloads = 3;
inline constexpr std::chrono::milliseconds kPageReloadSpan = std::chrono::seconds(60);

// After the user dismisses a window's print dialog, the prints its page asks for are refused for
// kPrintHoldOff, twice as long after each further dismissal in a row, up to kPrintHoldOffLongest, so that
// a page cannot put the dialog back as fast as the user leaves it. A print the user goes through with
// starts over.
inline constexpr std::chrono::milliseconds kPrintHoldOff = std::chrono::seconds(2);
inline constexpr std::chrono::milliseconds kPrintHoldOffLongest = std::chrono::seconds(60);

struct GtkBackendOptions {
    // When set, a window's print() and its page's own print() call this with the URL of the page instead
    // of opening the system's print dialog (for tests that only need to see that printing was asked for).
    std::function<void(const std::string& page_url)> print_dialog_override;
    // The span of the page reload bound (tests shorten it, to see a held reload come).
    std::chrono::milliseconds page_reload_span = kPageReloadSpan;
    // The first hold-off of prints after a dismissed print dialog (tests shorten it).
    std::chrono::milliseconds print_hold_off = kPrintHoldOff;
    // The tag of the back end's diagnostic lines, "[<tag>] …", so that they begin as the program's own
    // do; empty: GLib's program name.
    std::string diagnostic_tag;
};

// Initialises GTK on the calling thread, which becomes the back end's main thread: run_loop must be called
// on it. Fails when no display can be opened.
support::Result<std::unique_ptr<Backend>> make_gtk_backend(GtkBackendOptions options = {});

}  // namespace shell
