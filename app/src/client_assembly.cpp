/*
 * Wires the client into the shell. client_backend_options gives the backend its diagnostic tag.
 * assemble_client takes ownership of the backend and returns a builder holding the system launcher
 * plugin, one shared AppState, the command dispatcher and the setup hook. build_context_on_thread
 * creates the application context on a separate large-stack thread.
 */
#include <optional>
#include <string>

#include "app/src/app_state.h"
#include "app/src/command_handler.h"
#include "app/src/context/generated_context.h"
#include "app/src/diagnostic_tag.h"
#include "app/src/run.h"
#include "app/src/setup.h"
#include "shell/launcher.h"
#include "support/process/fatal.h"
#include "support/process/thread.h"

namespace client_kavo_lib {

shell::GtkBackendOptions client_backend_options() {
    shell::GtkBackendOptions options;
    options.diagnostic_tag = std::string(kDiagnosticTag);
    return options;
}

shell::Builder assemble_client(std::unique_ptr<shell::Backend> backend) {
    shell::Builder builder(std::move(backend));
    builder.register_plugin(std::make_shared<shell::SystemLauncher>());
    builder.manage_state(std::make_shared<AppState>());
    builder.set_command_handler(dispatch_command);
    builder.set_setup_hook(setup);
    return builder;
}

shell::ApplicationContext build_context_on_thread() {
    std::optional<shell::ApplicationContext> context;
    // The lambda fills `context` on the new thread, and join waits for it to finish. The
    // dereference on the return line relies on that wait, and on unwrap having accepted the join
    // result.
    auto thread = support::process::spawn_joinable_or_die(
        support::process::kLargeThreadStackBytes,
        [&context] { context.emplace(create_generated_context(PageAssetTable{})); }, std::nullopt,
        support::process::kLargeThreadSpawnFailed);
    support::process::unwrap(thread.join());
    return std::move(*context);
}

}  // namespace client_kavo_lib
