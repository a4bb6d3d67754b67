// Looking into the client's real WebKit pages from a test: pumping the GLib loop until a condition holds,
// evaluating scripts, finding the client's webviews, taking snapshots. Built on test_support's probes
// (tests/common/webkit_probe.h), with the waits of this suite (15 s unless told otherwise) and script values
// read as JSON.
#pragma once

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "tests/common/webkit_probe.h"

namespace app_gtk_test {

using namespace std::chrono_literals;

using test_support::pump_for;
using test_support::webview_of;
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
    return test_support::pump_until(done, timeout);
}
// Pumps until the webview shows a completely loaded document whose URI begins with `uri_prefix`.
inline bool wait_loaded(WebKitWebView* view, std::string_view uri_prefix,
                        std::chrono::milliseconds timeout = 15s) {
    return test_support::wait_loaded(view, uri_prefix, timeout);
}

// Evaluates `expression` in the main frame and returns its value (undefined as null); nothing when it threw.
std::optional<nlohmann::json> eval_json(WebKitWebView* view, std::string_view expression);
// Runs `body` as the body of an async function in the main frame (it may await) and returns its value.
std::optional<nlohmann::json> await_json(WebKitWebView* view, std::string_view body);
// Calls a command from the page as its scripts would and returns {ok, value} or {ok, error}.
nlohmann::json invoke_from_page(WebKitWebView* view, std::string_view command,
                                std::string_view args_js = "{}");
// Pumps until `expression` evaluates to true.
bool wait_true(WebKitWebView* view, std::string_view expression, std::chrono::milliseconds timeout = 15s);

// The client's windows, found among GTK's toplevels: "main" is the one whose webview sends the client's
// user agent, "update" the one titled as the update window.
GtkWindow* main_window();
GtkWindow* update_window();
// Pumps until the window exists; null when it does not appear in time.
GtkWindow* wait_for_window(const std::function<GtkWindow*()>& find, std::chrono::milliseconds timeout = 15s);
// The main window's webview once a document from `uri_prefix` has loaded in it; null, and a test failure,
// when the window does not come.
WebKitWebView* loaded_main_view(const std::string& uri_prefix);

// Where an element's centre lies on the screen (root window coordinates), for real pointer input.
struct ScreenPoint {
    int x = 0, y = 0;
};
std::optional<ScreenPoint> element_centre_on_screen(WebKitWebView* view, std::string_view selector);

// The window's inner size as the window system reports it.
struct PixelSize {
    int width = 0, height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
PixelSize window_size(GtkWindow* window);

// A snapshot of the visible part of the webview with its alpha channel (premultiplied ARGB32).
struct CairoSurfaceRelease {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Snapshot = std::unique_ptr<cairo_surface_t, CairoSurfaceRelease>;
Snapshot take_snapshot(WebKitWebView* view);

struct Pixel {
    std::uint8_t a = 0, r = 0, g = 0, b = 0;
};
Pixel pixel_at(cairo_surface_t* surface, int x, int y);
int surface_width(cairo_surface_t* surface);
int surface_height(cairo_surface_t* surface);
// Keeps a copy for people looking at a failure: <build dir>/tests/app_gtk/snapshots/<name>.png.
void keep_snapshot(cairo_surface_t* surface, std::string_view name);

}  // namespace app_gtk_test
