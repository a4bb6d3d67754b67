// Driving real GTK windows and WebKit views from a test on the main thread: pumping the GLib loop until a
// condition holds, evaluating scripts in a page, finding toplevel windows and their webviews, ending
// WebKit's web processes.
#pragma once

#include <gtk/gtk.h>
#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Runs the default GLib main context until `done` holds or `timeout` passes; returns whether it held.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Runs the default main context for the given time.
void pump_for(std::chrono::milliseconds time);

// Evaluates `expression` in the page's main frame and returns its value as JSON text ("undefined" for
// undefined); nothing when it threw or has no JSON form. Waits for WebKit's answer however long it takes
// (WebKit always answers, and the answer refers to this call's stack).
std::optional<std::string> eval_json(WebKitWebView* view, std::string_view expression);
// Runs `body` as the body of an async function in the page's main frame (it may await) and returns what
// it returns, as eval_json does.
std::optional<std::string> await_json(WebKitWebView* view, std::string_view body);

// Pumps until the webview shows a completely loaded document whose URI begins with `uri_prefix`.
bool wait_loaded(WebKitWebView* view, std::string_view uri_prefix, std::chrono::milliseconds timeout);

// GTK's toplevel windows, in GTK's order.
std::vector<GtkWindow*> toplevel_windows();
// The webview a window holds as its child; null for none.
WebKitWebView* webview_of(GtkWindow* window);
// How many visible toplevel windows show a webview (the test's own and any the engine opened).
int visible_webview_windows();

// The live web processes of this program: WebKit starts each as a child of the UI process. WebKit's API
// does not tell which view a process serves; a program with one view shows it in all of them.
std::vector<pid_t> web_process_ids();
// Ends each of them with SIGKILL, as a crash would; returns how many were signalled.
int kill_web_processes();

}  // namespace test_support
