/*
 * Wraps test_support's probes so that script values come back as parsed JSON, finds the client's
 * windows among the realized GTK toplevels by a predicate, turns an element's page position into
 * root-window coordinates, and copies WebKit snapshots into plain ARGB32 image surfaces. Each wait
 * pumps the GLib main loop itself, so these calls belong on the thread that runs that loop.
 */
#include "tests/app_gtk/page_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/src/client_identity.h"
#include "app/src/updater/update_window.h"
#include "support/glib/glib_ptr.h"

namespace app_gtk_test {

namespace {

using support::glib::GErrorPtr;

// The value as JSON: undefined is null; text that does not read as JSON is a discarded value.
std::optional<nlohmann::json> parsed(const std::optional<std::string>& json_text) {
    // No text means the script produced no value, for example because it threw; that stays
    // nothing.
    if (!json_text) return std::nullopt;
    // The text "undefined" does not parse as JSON, so it is turned into JSON null here.
    if (*json_text == "undefined") return nlohmann::json();
    // With exceptions off, malformed text yields a discarded value instead of throwing, and that
    // value equals neither true nor any object a test compares against.
    return nlohmann::json::parse(*json_text, nullptr, false);
}

// Unrealized windows are skipped, so a window that exists but has not been shown yet is not found;
// the first match in toplevel_windows() order wins.
GtkWindow* find_toplevel(const std::function<bool(GtkWindow*)>& matches) {
    for (GtkWindow* window : test_support::toplevel_windows()) {
        if (gtk_widget_get_realized(GTK_WIDGET(window)) && matches(window)) return window;
    }
    return nullptr;
}

}  // namespace

std::optional<nlohmann::json> eval_json(WebKitWebView* view, std::string_view expression) {
    return parsed(test_support::eval_json(view, expression));
}

std::optional<nlohmann::json> await_json(WebKitWebView* view, std::string_view body) {
    return parsed(test_support::await_json(view, body));
}

nlohmann::json invoke_from_page(WebKitWebView* view, std::string_view command, std::string_view args_js) {
    // Both outcomes are caught inside the page: a resolved invoke becomes {ok: true, value}, and a
    // rejection becomes {ok: false, error} with the error turned into a string. The arguments are
    // inserted as raw script text, not as a JSON string.
    auto answer = await_json(view, "try { return { ok: true, value: await window.__SHELL__.core.invoke('" +
                                       std::string(command) + "', " + std::string(args_js) +
                                       ") }; } catch (e) { return { ok: false, error: String(e) }; }");
    // When the wrapper script itself gives no value, the result is JSON null, which matches no
    // {ok, ...} object.
    return answer ? *answer : nlohmann::json();
}

bool wait_true(WebKitWebView* view, std::string_view expression, std::chrono::milliseconds timeout) {
    // The expression is evaluated again on every pump, and only a strict true counts, so truthy
    // values such as 1 or "yes" keep waiting.
    return pump_until([&] { return eval_json(view, expression) == nlohmann::json(true); }, timeout);
}

GtkWindow* main_window() {
    return find_toplevel([](GtkWindow* window) {
        WebKitWebView* view = webview_of(window);
        if (!view) return false;
        // A missing user agent counts as no match, and so does any webview whose agent differs
        // from the client's.
        const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(view));
        return agent && std::string_view(agent) == client_kavo_lib::client_user_agent();
    });
}

GtkWindow* update_window() {
    return find_toplevel([](GtkWindow* window) {
        const char* title = gtk_window_get_title(window);
        // A window needs both a webview and exactly the update window's title; a title alone is
        // not enough.
        return webview_of(window) && title && std::string_view(title) == client_kavo_lib::kUpdateWindowTitle;
    });
}

GtkWindow* wait_for_window(const std::function<GtkWindow*()>& find, std::chrono::milliseconds timeout) {
    GtkWindow* found = nullptr;
    // The result of pump_until is not used: found keeps the last value find() returned, which is
    // null when time ran out.
    pump_until([&] { return (found = find()) != nullptr; }, timeout);
    return found;
}

WebKitWebView* loaded_main_view(const std::string& uri_prefix) {
    WebKitWebView* view = webview_of(wait_for_window(main_window));
    // EXPECT rather than ASSERT, so the failure is recorded but the null view is still returned to
    // the caller.
    EXPECT_NE(view, nullptr) << "no main window";
    if (view) {
        // A page that does not load is also only recorded; the view is returned anyway.
        EXPECT_TRUE(wait_loaded(view, uri_prefix)) << "the main page did not load from " << uri_prefix;
    }
    return view;
}

std::optional<ScreenPoint> element_centre_on_screen(WebKitWebView* view, std::string_view selector) {
    // The selector goes through a JSON dump so that it becomes a quoted, escaped script string. A
    // selector that matches nothing makes the script throw, and the result is then nothing.
    auto rect = eval_json(
        view, "(function () { var r = document.querySelector(" + nlohmann::json(selector).dump() +
                  ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    if (!rect || !rect->is_array() || rect->size() != 2) return std::nullopt;
    GtkWidget* widget = GTK_WIDGET(view);
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    int in_window_x = 0, in_window_y = 0, origin_x = 0, origin_y = 0;
    // This gives the webview's offset inside its toplevel, and it fails when the two widgets
    // cannot be related, for instance before realization.
    if (!gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &in_window_x, &in_window_y))
        return std::nullopt;
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &origin_x, &origin_y);
    // The page measures in CSS pixels, so the values are scaled by the zoom. For example, a centre
    // at x 100 with zoom 1.5, an in-window x of 0 and a window origin of 200 gives 200 + 0 + 150 =
    // 350, truncated toward zero.
    const double zoom = webkit_web_view_get_zoom_level(view);
    return ScreenPoint{origin_x + in_window_x + static_cast<int>((*rect)[0].get<double>() * zoom),
                       origin_y + in_window_y + static_cast<int>((*rect)[1].get<double>() * zoom)};
}

PixelSize window_size(GtkWindow* window) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    // A window that has not been realized has no GdkWindow, so its size reads as 0×0.
    if (!native) return {};
    return PixelSize{gdk_window_get_width(native), gdk_window_get_height(native)};
}

Snapshot take_snapshot(WebKitWebView* view) {
    struct Taken {
        bool done = false;
        Snapshot surface;
    } taken;
    // The callback writes into taken, which lives on this frame; the loop below does not return
    // until the callback has set done, so the pointer is still valid when it runs.
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* object, GAsyncResult* async, gpointer data) {
            auto& into = *static_cast<Taken*>(data);
            GError* error = nullptr;
            cairo_surface_t* surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(object), async, &error);
            // The error is only taken over so that it gets freed; on failure surface is null and
            // the snapshot stays empty.
            GErrorPtr owned(error);
            if (surface) {
                // Flattened into a plain image surface, whatever kind WebKit handed back.
                const int width = cairo_image_surface_get_width(surface);
                const int height = cairo_image_surface_get_height(surface);
                cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
                cairo_t* cr = cairo_create(image);
                // SOURCE copies every pixel as it is, alpha included, instead of blending it over
                // the new surface.
                cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                cairo_set_source_surface(cr, surface, 0, 0);
                cairo_paint(cr);
                cairo_destroy(cr);
                // The flush must come before pixel_at reads the raw data.
                cairo_surface_flush(image);
                cairo_surface_destroy(surface);
                into.surface.reset(image);
            }
            into.done = true;
        },
        &taken);
    while (!taken.done) g_main_context_iteration(nullptr, TRUE);
    return std::move(taken.surface);
}

Pixel pixel_at(cairo_surface_t* surface, int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // ARGB32 stores each pixel as one native-endian 32-bit word with alpha in the top byte, so the
    // shifts work on any byte order; the colour values stay premultiplied. Rows are stride bytes
    // apart, which can be more than width × 4. For example, with a stride of 7680, pixel (10, 2)
    // starts at byte 2 × 7680 + 40.
    const std::uint32_t word = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    return Pixel{static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                 static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
}

int surface_width(cairo_surface_t* surface) { return cairo_image_surface_get_width(surface); }
int surface_height(cairo_surface_t* surface) { return cairo_image_surface_get_height(surface); }

void keep_snapshot(cairo_surface_t* surface, std::string_view name) {
    std::filesystem::path folder = std::filesystem::path(KAVO_BINARY_DIR) / "tests" / "app_gtk" / "snapshots";
    std::error_code ignored;
    // A failure to create the folder is ignored, and a file of the same name is overwritten.
    std::filesystem::create_directories(folder, ignored);
    cairo_surface_write_to_png(surface, (folder / (std::string(name) + ".png")).c_str());
}

}  // namespace app_gtk_test
