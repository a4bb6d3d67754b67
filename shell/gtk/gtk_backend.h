// The GTK 3 + WebKitGTK 4.1 back end of the shell.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/backend.h"
#include "support/core/result.h"

namespace shell {

struct GtkBackendOptions {
    // When set, a window's print() calls this with the URL of the page instead of opening the system's
    // modal print dialog (for tests that only need to see that printing was asked for).
    std::function<void(const std::string& page_url)> print_dialog_override;
};

// Initialises GTK on the calling thread, which becomes the back end's main thread: run_loop must be called
// on it. Fails when no display can be opened.
support::Result<std::unique_ptr<Backend>> make_gtk_backend(GtkBackendOptions options = {});

}  // namespace shell
