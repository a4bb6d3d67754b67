// Runs a real application on the GTK back end for a test: a page store in memory, a small permission table,
// and the test's body inside the setup hook, where it drives windows and pages with the loop pumped.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builder.h"
#include "shell/client_handle.h"
#include "shell/command.h"
#include "shell/context.h"
#include "shell/gtk/gtk_backend.h"
#include "tests/common/webkit_probe.h"

namespace shell_gtk_test {

using namespace std::chrono_literals;

// The application's own pages, by key ("/index.html").
using PageMap = std::map<std::string, std::string>;

// A grant for local pages, in windows whose label matches one of the globs.
shell::CommandGrant local_grant(const std::vector<std::string>& window_globs = {"*"});

// Tables that let local pages of the window "main" call each of the commands.
shell::PermissionData grant_locally(const std::vector<std::string>& commands);

// An application context with the shell's page API scripts, the given pages and permissions.
shell::ApplicationContext make_context(PageMap pages, shell::PermissionData permissions = {});

struct AppSpec {
    shell::ApplicationContext context;
    shell::CommandHandler command_handler;
    shell::GtkBackendOptions backend;
    // The exit requested once the body has returned (none: the application must end by itself).
    std::optional<int> exit_after_body = 0;
};

// Builds and runs the application; `body` runs inside the setup hook. When it returns, the exit is
// requested with spec.exit_after_body (an exit requested earlier comes first). Returns the loop's status.
int run_app(AppSpec spec, const std::function<void(shell::ClientHandle&)>& body);

// The loop, the pages and the windows as test_support has them (tests/common/webkit_probe.h); the waits
// here take 60 s unless told otherwise.
using test_support::await_json;
using test_support::eval_json;
using test_support::pump_for;
using test_support::webview_of;
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
    return test_support::pump_until(done, timeout);
}
inline bool wait_loaded(WebKitWebView* view, std::string_view url_prefix,
                        std::chrono::milliseconds timeout = 60s) {
    return test_support::wait_loaded(view, url_prefix, timeout);
}

// Calls a command from the page's main frame, as a page script would, and returns {ok, value|error};
// nothing when the page could not run the call.
std::optional<nlohmann::json> invoke_from_page(WebKitWebView* view, const std::string& command,
                                               const std::string& args_js);

// The toplevel window whose title is `title` (the tests give every window its label as title).
GtkWindow* find_toplevel(std::string_view title);
// The webview of that window, failing the test when the window is missing.
WebKitWebView* webview_titled(std::string_view title);

// A builder for a window that shows `url` with `label` as its label and title.
shell::WebviewWindowBuilder window_on(std::string label, shell::WebviewUrl url);
shell::WebviewUrl external(const std::string& url);

}  // namespace shell_gtk_test
