#include "tests/shell_gtk/gtk_test_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "support/glib/glib_ptr.h"
#include "shell/page_api.h"
#include "support/glob/glob.h"
#include "tests/common/memory_pages.h"

namespace shell_gtk_test {

namespace {

using support::glib::GCharPtr;
using support::glib::GErrorPtr;
using support::glib::GObjectPtr;

// WebKit keeps its data (cookies, caches) under the XDG folders: each test program gets folders of its own,
// so that programs running side by side never share them.
class PrivateDataFolders {
  public:
    PrivateDataFolders() {
        std::string pattern = (std::filesystem::temp_directory_path() / "shell-gtk-test-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            root_ = pattern;
            for (const char* folder : {"data", "cache", "config"})
                std::filesystem::create_directories(root_ / folder);
            setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
            // The engine's processes outlive the folders by a moment at exit; keep the GL cache out of them.
            setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        }
    }
    ~PrivateDataFolders() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }

  private:
    std::filesystem::path root_;
};

gboolean wake_up(gpointer) { return G_SOURCE_CONTINUE; }

struct JsResult {
    bool done = false;
    std::optional<std::string> json;
};

void take_result(JSCValue* value, GError* error, JsResult& result) {
    if (value && !error) {
        if (jsc_value_is_undefined(value)) {
            result.json = "undefined";
        } else {
            GCharPtr text(jsc_value_to_json(value, 0));
            if (text) result.json = text.get();
        }
    }
    result.done = true;
}

// The result a callback fills in. Shared with the callback, so that a wait that gives up leaves the late
// answer a place to go.
using SharedResult = std::shared_ptr<JsResult>;

gpointer hand_to_callback(const SharedResult& result) { return new SharedResult(result); }

JsResult& taken_by_callback(gpointer data, std::unique_ptr<SharedResult>& owner) {
    owner.reset(static_cast<SharedResult*>(data));
    return **owner;
}

}  // namespace

shell::CommandGrant local_grant(const std::vector<std::string>& window_globs) {
    shell::CommandGrant grant;
    grant.page_context = shell::PageContext::local_pages();
    for (const auto& text : window_globs) {
        auto glob = support::glob::Glob::compile(text);
        EXPECT_TRUE(glob) << text;
        if (glob) grant.window_globs.push_back(std::move(*glob));
    }
    return grant;
}

shell::ApplicationContext make_context(PageMap pages, shell::PermissionData permissions) {
    shell::ApplicationContext context;
    context.application = {"shell-gtk-test", support::semver::Version(1, 0, 0), "org.example.shell-gtk-test"};
    context.pages = std::make_unique<test_support::MemoryPages>(std::move(pages));
    context.page_api_scripts = {std::string(shell::core_page_api_script()),
                                std::string(shell::launcher_page_api_script())};
    context.permissions = std::move(permissions);
    return context;
}

int run_app(AppSpec spec, const std::function<void(shell::ClientHandle&)>& body) {
    static PrivateDataFolders folders;
    auto backend = shell::make_gtk_backend(std::move(spec.backend));
    if (!backend) {
        ADD_FAILURE() << backend.error();
        return -1;
    }
    shell::Builder builder(std::move(backend).value());
    if (spec.command_handler) builder.set_command_handler(std::move(spec.command_handler));
    const std::optional<int> exit_after_body = spec.exit_after_body;
    builder.set_setup_hook([&body, exit_after_body](shell::ClientHandle& handle) -> support::Status {
        body(handle);
        if (exit_after_body) handle.request_exit(*exit_after_body);
        return {};
    });
    auto app = builder.build(std::move(spec.context));
    if (!app) {
        ADD_FAILURE() << app.error();
        return -1;
    }
    return app->run();
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A ticking source bounds each blocking iteration, so the deadline is seen even when nothing happens.
    const guint ticker = g_timeout_add(10, wake_up, nullptr);
    bool held = done();
    while (!held && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        held = done();
    }
    g_source_remove(ticker);
    return held;
}

void pump_for(std::chrono::milliseconds time) {
    pump_until([] { return false; }, time);
}

GtkWindow* find_toplevel(std::string_view title) {
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = all; item; item = item->next) {
        const char* name = gtk_window_get_title(GTK_WINDOW(item->data));
        if (name && title == name) found = GTK_WINDOW(item->data);
    }
    g_list_free(all);
    return found;
}

WebKitWebView* webview_of(GtkWindow* window) {
    GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

WebKitWebView* webview_titled(std::string_view title) {
    WebKitWebView* view = webview_of(find_toplevel(title));
    EXPECT_NE(view, nullptr) << "no window titled " << title;
    return view;
}

bool wait_loaded(WebKitWebView* view, std::string_view url_prefix, std::chrono::milliseconds timeout) {
    if (!view) return false;
    return pump_until(
        [&] {
            const char* uri = webkit_web_view_get_uri(view);
            if (!uri || std::string_view(uri).substr(0, url_prefix.size()) != url_prefix) return false;
            if (webkit_web_view_is_loading(view)) return false;
            return eval_json(view, "document.readyState") == "\"complete\"";
        },
        timeout);
}

std::optional<std::string> eval_json(WebKitWebView* view, std::string_view expression) {
    auto result = std::make_shared<JsResult>();
    webkit_web_view_evaluate_javascript(
        view, expression.data(), static_cast<gssize>(expression.size()), nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* async, gpointer data) {
            std::unique_ptr<SharedResult> owner;
            GError* error = nullptr;
            GObjectPtr<JSCValue> value(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), async, &error));
            GErrorPtr owned(error);
            take_result(value.get(), error, taken_by_callback(data, owner));
        },
        hand_to_callback(result));
    pump_until([&] { return result->done; }, 60s);
    return result->json;
}

std::optional<std::string> await_json(WebKitWebView* view, std::string_view body,
                                      std::chrono::milliseconds timeout) {
    auto result = std::make_shared<JsResult>();
    const std::string text(body);
    webkit_web_view_call_async_javascript_function(
        view, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* async, gpointer data) {
            std::unique_ptr<SharedResult> owner;
            GError* error = nullptr;
            GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(object), async, &error));
            GErrorPtr owned(error);
            take_result(value.get(), error, taken_by_callback(data, owner));
        },
        hand_to_callback(result));
    pump_until([&] { return result->done; }, timeout);
    return result->json;
}

shell::WebviewWindowBuilder window_on(std::string label, shell::WebviewUrl url) {
    shell::WebviewWindowBuilder builder(label, std::move(url));
    builder.title = std::move(label);
    return builder;
}

shell::WebviewUrl external(const std::string& url) {
    auto parsed = support::url::Url::parse(url);
    EXPECT_TRUE(parsed) << url;
    return shell::WebviewUrl::external(parsed ? std::move(*parsed) : support::url::Url());
}

}  // namespace shell_gtk_test
