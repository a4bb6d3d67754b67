// Runs a real application on the GTK back end for a test: a page store in memory, a small permission table,
// and the test's body inside the setup hook, where it drives windows and pages with the loop pumped.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builder.h"
#include "shell/client_handle.h"
#include "shell/command.h"
#include "shell/context.h"
#include "shell/gtk/gtk_backend.h"

namespace shell_gtk_test {

using namespace std::chrono_literals;

// The application's own pages, by key ("/index.html").
using PageMap = std::map<std::string, std::string>;

// A grant for local pages, in windows whose label matches one of the globs.
shell::CommandGrant local_grant(const std::vector<std::string>& window_globs = {"*"});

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

// Runs the GLib main loop until `done` holds or `timeout` passes; returns whether `done` held.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s);
// Runs the main loop for the given time.
void pump_for(std::chrono::milliseconds time);

// The toplevel window whose title is `title` (the tests give every window its label as title).
GtkWindow* find_toplevel(std::string_view title);
WebKitWebView* webview_of(GtkWindow* window);
// Both of the above, failing the test when the window is missing.
WebKitWebView* webview_titled(std::string_view title);

// Waits until the webview has loaded a document from `url_prefix` completely.
bool wait_loaded(WebKitWebView* view, std::string_view url_prefix, std::chrono::milliseconds timeout = 60s);

// Evaluates `expression` in the page's main frame and returns its value as JSON (nothing when it threw
// or timed out).
std::optional<std::string> eval_json(WebKitWebView* view, std::string_view expression);
// Runs `body` as an async function in the page's main frame (it may await) and returns the value it
// returns, as JSON (nothing when it threw or took longer than `timeout`).
std::optional<std::string> await_json(WebKitWebView* view, std::string_view body,
                                      std::chrono::milliseconds timeout = 60s);

// A builder for a window that shows `url` with `label` as its label and title.
shell::WebviewWindowBuilder window_on(std::string label, shell::WebviewUrl url);
shell::WebviewUrl external(const std::string& url);

}  // namespace shell_gtk_test
