#include "app/src/run.h"

#include "shell/gtk/gtk_backend.h"
#include "support/process/fatal.h"

namespace client_kavo_lib {
namespace {

// The start of the fatal report when the application cannot run, followed by why.
constexpr std::string_view kRunFailed = "error while running the application: ";

}  // namespace

void run() {
    auto backend = shell::make_gtk_backend(client_backend_options());
    if (!backend) support::process::fatal(std::string(kRunFailed) + backend.error());
    shell::Builder builder = assemble_client(std::move(backend).value());
    shell::ApplicationContext context = build_context_on_thread();
    if (auto ran = shell::run_app(std::move(builder), std::move(context)); !ran) {
        support::process::fatal(std::string(kRunFailed) + ran.error());
    }
}

}  // namespace client_kavo_lib
