/*
 * Drives the default GLib main context on the calling thread for tests of GTK windows and WebKit
 * views. pump_until is the base loop: pump_for and wait_loaded build on it. eval_json and
 * await_json start WebKit's asynchronous script calls with a ScriptResult on their own stack, then
 * spin the context until the callback marks it done. wait_loaded runs eval_json inside its
 * condition, so that inner wait nests in the outer pump. The rest reads GTK's toplevel list or
 * scans /proc for web processes that are children of this process.
 */
#include "tests/common/webkit_probe.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/glib/glib_ptr.h"

namespace test_support {
namespace {

using support::glib::GCharPtr;
using support::glib::GErrorPtr;
using support::glib::GObjectPtr;

// Keeps the 10 ms source alive until pump_until removes it.
gboolean keep_ticking(gpointer) { return G_SOURCE_CONTINUE; }

// Written by the WebKit callback through a pointer. `done` is separate because `json` stays empty
// when the script failed.
struct ScriptResult {
    bool done = false;
    std::optional<std::string> json;
};

// Undefined becomes the text "undefined" so callers can tell it from a failure. An error, a null
// value or a failed conversion leaves `json` empty.
void take_value(JSCValue* value, GError* error, ScriptResult& result) {
    if (value && !error) {
        if (jsc_value_is_undefined(value)) {
            result.json = "undefined";
        } else {
            GCharPtr text(jsc_value_to_json(value, 0));
            if (text) result.json = text.get();
        }
    }
    // Set on every path, so wait_answered also ends after an error.
    result.done = true;
}

// Blocks with no timeout; only the callback can end it.
void wait_answered(const ScriptResult& result) {
    while (!result.done) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace

// With a timeout of 0 the loop never runs, so the result is just one call of `done`. A single
// iteration may overrun the deadline by about one 10 ms tick.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A ticking source bounds every blocking iteration, so the deadline is seen even when nothing happens.
    const guint ticker = g_timeout_add(10, keep_ticking, nullptr);
    bool held = done();
    while (!held && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        held = done();
    }
    // Removed on every exit, so no ticker outlives the call.
    g_source_remove(ticker);
    return held;
}

// The condition never holds, so this always runs for the whole time.
void pump_for(std::chrono::milliseconds time) {
    (void)pump_until([] { return false; }, time);
}

std::optional<std::string> eval_json(WebKitWebView* view, std::string_view expression) {
    if (!view) return std::nullopt;
    ScriptResult result;
    // The explicit length means the view need not end in a NUL.
    webkit_web_view_evaluate_javascript(
        view, expression.data(), static_cast<gssize>(expression.size()), nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* async, gpointer data) {
            GError* error = nullptr;
            GObjectPtr<JSCValue> value(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), async, &error));
            // GErrorPtr frees the error once take_value has only read it.
            GErrorPtr owned(error);
            take_value(value.get(), error, *static_cast<ScriptResult*>(data));
        },
        &result);
    wait_answered(result);
    return result.json;
}

std::optional<std::string> await_json(WebKitWebView* view, std::string_view body) {
    if (!view) return std::nullopt;
    ScriptResult result;
    const std::string text(body);
    webkit_web_view_call_async_javascript_function(
        view, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* async, gpointer data) {
            GError* error = nullptr;
            GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(object), async, &error));
            GErrorPtr owned(error);
            take_value(value.get(), error, *static_cast<ScriptResult*>(data));
        },
        &result);
    wait_answered(result);
    return result.json;
}

bool wait_loaded(WebKitWebView* view, std::string_view uri_prefix, std::chrono::milliseconds timeout) {
    if (!view) return false;
    // The script runs only once the URI and loading checks pass.
    return pump_until(
        [&] {
            const char* uri = webkit_web_view_get_uri(view);
            if (!uri || !std::string_view(uri).starts_with(uri_prefix)) return false;
            if (webkit_web_view_is_loading(view)) return false;
            // The answer is JSON text, so the string keeps its quotes.
            return eval_json(view, "document.readyState") == "\"complete\"";
        },
        timeout);
}

std::vector<GtkWindow*> toplevel_windows() {
    std::vector<GtkWindow*> windows;
    // GTK owns the windows, not this list, so only the list cells are freed and the pointers
    // returned are not referenced.
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item; item = item->next) windows.push_back(GTK_WINDOW(item->data));
    g_list_free(all);
    return windows;
}

WebKitWebView* webview_of(GtkWindow* window) {
    // Only the window's direct child counts; a webview nested deeper gives null.
    GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

int visible_webview_windows() {
    int count = 0;
    for (GtkWindow* window : toplevel_windows()) {
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && webview_of(window)) ++count;
    }
    return count;
}

std::vector<pid_t> web_process_ids() {
    // The name the kernel keeps is cut to 15 characters.
    constexpr std::string_view kWebProcessName = "WebKitWebProces";
    std::vector<pid_t> found;
    std::error_code error;
    // The error_code form turns an unreadable /proc into an empty list instead of an exception. An
    // entry that vanishes mid-scan gives an empty line that fails the '(' check.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid_text = entry.path().filename().string();
        if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::stringstream text;
        text << stat.rdbuf();
        // "<pid> (<name>) <state> <parent> ...": the name may hold anything, so it ends at the last ')'.
        const std::string line = text.str();
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        // For "1234 (WebKitWebProces) S 1000 ...", the name is WebKitWebProces, the state is S and
        // the parent is 1000.
        const std::string_view name = std::string_view(line).substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        // A process that has ended but is not reaped yet ('Z') is no longer a web process of any view.
        if (name == kWebProcessName && parent == getpid() && state != 'Z')
            found.push_back(static_cast<pid_t>(std::atol(pid_text.c_str())));
    }
    return found;
}

int kill_web_processes() {
    int signalled = 0;
    for (pid_t pid : web_process_ids()) {
        // A process that is already gone fails kill and is not counted.
        if (kill(pid, SIGKILL) == 0) ++signalled;
    }
    return signalled;
}

}  // namespace test_support
