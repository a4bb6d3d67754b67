// The client's entry routine and the assembly of its shell application.
#pragma once

#include <memory>

#include "shell/backend.h"
#include "shell/builder.h"
#include "shell/gtk/gtk_backend_options.h"

namespace client_kavo_lib {

// The GTK back end's options as the client runs it: its lines tagged with kDiagnosticTag.
shell::GtkBackendOptions client_backend_options();

// The first part of start-up, before the context is built: a builder on the given back end (it makes the
// per-process key), with the system launcher, an empty AppState, the command handler and the setup hook.
shell::Builder assemble_client(std::unique_ptr<shell::Backend> backend);

// Builds the application context on its own 8 MiB thread and waits for it.
shell::ApplicationContext build_context_on_thread();

// The whole start-up on the GTK back end; returns only if the application returns (status 0).
void run();

}  // namespace client_kavo_lib
