/*
 * Helpers behind gtk_test_app.h that set up and run a real application on the GTK back end.
 * make_context, grant_locally and local_grant assemble the context and permission tables a test
 * passes in its AppSpec. run_app first makes private XDG folders for the whole program, then
 * builds the back end and the application, and runs the test's body inside the setup hook; after
 * the body it requests the exit. find_toplevel and webview_titled find windows by title, which
 * works because window_on gives each window its label as its title.
 */
#include "tests/shell_gtk/gtk_test_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "shell/page_api.h"
#include "support/glob/glob.h"
#include "tests/common/memory_pages.h"

namespace shell_gtk_test {

namespace {

// WebKit keeps its data (cookies, caches) under the XDG folders: each test program gets folders of its own,
// so that programs running side by side never share them.
class PrivateDataFolders {
  public:
    // When mkdtemp fails, root_ stays empty and no variable is set, so the engine falls back to
    // its usual folders and the destructor removes nothing.
    PrivateDataFolders() {
        std::string pattern = (std::filesystem::temp_directory_path() / "shell-gtk-test-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            root_ = pattern;
            for (const char* folder : {"data", "cache", "config"})
                std::filesystem::create_directories(root_ / folder);
            // The last argument 1 overwrites any value already in the environment, so the folders
            // apply even when the test runs from a desktop session.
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

}  // namespace

// A glob that fails to compile marks the test as failed and is dropped. The others are kept in
// their given order.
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

shell::PermissionData grant_locally(const std::vector<std::string>& commands) {
    shell::PermissionData permissions;
    // Each command gets a list with one grant, for local pages in the window "main". A repeated
    // command just overwrites its entry with the same grant.
    for (const auto& command : commands) permissions.allowed[command] = {local_grant({"main"})};
    return permissions;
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
    // This function-local static is created on the first call and shared by every run_app in the
    // program. It sets the XDG variables before the first back end exists, and its folders are
    // removed at program exit.
    static PrivateDataFolders folders;
    auto backend = shell::make_gtk_backend(std::move(spec.backend));
    // Failures are reported with ADD_FAILURE and -1 is returned, so a test can go on past a failed
    // start instead of crashing.
    if (!backend) {
        ADD_FAILURE() << backend.error();
        return -1;
    }
    shell::Builder builder(std::move(backend).value());
    if (spec.command_handler) builder.set_command_handler(std::move(spec.command_handler));
    // This is copied out because spec is moved apart below. body is captured by reference, which
    // works because the hook runs inside app->run(), before run_app returns.
    const std::optional<int> exit_after_body = spec.exit_after_body;
    builder.set_setup_hook([&body, exit_after_body](shell::ClientHandle& handle) -> support::Status {
        body(handle);
        // With nullopt nothing is requested here, and run() returns only when the application ends
        // by itself.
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

std::optional<nlohmann::json> invoke_from_page(WebKitWebView* view, const std::string& command,
                                               const std::string& args_js) {
    // command is placed between single quotes as it stands, so it must contain no quote. args_js
    // is inserted as a JavaScript expression.
    auto result =
        await_json(view, "try { return { ok: true, value: await window.__SHELL__.core.invoke('" + command +
                             "', " + args_js + ") }; } catch (e) { return { ok: false, error: e }; }");
    if (!result) return std::nullopt;
    return nlohmann::json::parse(*result);
}

GtkWindow* find_toplevel(std::string_view title) {
    // The loop keeps going after a match, so when several windows share a title the last one
    // listed wins. It returns null when there is none.
    GtkWindow* found = nullptr;
    for (GtkWindow* window : test_support::toplevel_windows()) {
        const char* name = gtk_window_get_title(window);
        if (name && title == name) found = window;
    }
    return found;
}

WebKitWebView* webview_titled(std::string_view title) {
    WebKitWebView* view = webview_of(find_toplevel(title));
    EXPECT_NE(view, nullptr) << "no window titled " << title;
    return view;
}

shell::WebviewWindowBuilder window_on(std::string label, shell::WebviewUrl url) {
    // label is taken by value: the builder gets a copy of it, and the original is then moved into
    // the title.
    shell::WebviewWindowBuilder builder(label, std::move(url));
    builder.title = std::move(label);
    return builder;
}

shell::WebviewUrl external(const std::string& url) {
    auto parsed = support::url::Url::parse(url);
    EXPECT_TRUE(parsed) << url;
    // An unparsable URL fails the test, and an empty Url is used so that a builder can still be
    // made.
    return shell::WebviewUrl::external(parsed ? std::move(*parsed) : support::url::Url());
}

}  // namespace shell_gtk_test
