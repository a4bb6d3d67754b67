// The GTK 3 + WebKitGTK 4.1 back end of the shell.
#pragma once

#include <memory>

#include "shell/backend.h"
#include "shell/gtk/gtk_backend_options.h"
#include "support/core/result.h"

namespace shell {

// Initialises GTK on the calling thread, which becomes the back end's main thread: run_loop must be called
// on it. Fails when no display can be opened.
support::Result<std::unique_ptr<Backend>> make_gtk_backend(GtkBackendOptions options = {});

}  // namespace shell
