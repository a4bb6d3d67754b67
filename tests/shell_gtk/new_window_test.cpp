// Requests for new windows: every one reaches the window's hook once, and the hook's answer is carried out.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/common/loopback_http_server.h"
#include "tests/shell_gtk/gtk_test_app.h"

namespace shell_gtk_test {
namespace {

using test_support::visible_webview_windows;

// The opener page holds a link and a GET form, both aimed at target _blank, so a click or a submit
// asks for a window instead of moving the opener; the form's one field makes its address end in
// ?q=1.
constexpr const char* kOpener = R"(<!doctype html><html><body>
<a id=blank target=_blank href="/new/link">link</a>
<form id=form target=_blank action="/new/form"><input name=q value=1></form>
</body></html>)";

TEST(GtkNewWindows, EveryRequestReachesTheHookOnceAndADenialOpensNothing) {
    test_support::LoopbackHttpServer server;
    server.serve("/opener.html", test_support::Reply::text(200, kOpener, "text/html"));
    // Each pair is a trace label and the script that asks for a window; they run in this order,
    // one at a time, so the hook's calls line up with `expected` by index.
    const std::vector<std::pair<std::string, std::string>> requests = {
        {"window.open", "window.open('/new/open')"},
        {"window.open with features", "window.open('/new/features', 'named', 'width=300,height=200')"},
        {"window.open from a timer", "setTimeout(function () { window.open('/new/timer'); }, 0)"},
        {"link with target _blank", "document.getElementById('blank').click()"},
        {"form with target _blank", "document.getElementById('form').submit()"},
    };
    const std::vector<std::string> expected = {"/new/open", "/new/features", "/new/timer", "/new/link",
                                               "/new/form?q=1"};
    // The hook fills this on the main thread, and it is compared only after run_app has returned.
    std::vector<std::string> asked;
    run_app({make_context({}), {}, {}}, [&](shell::ClientHandle& handle) {
        auto builder = window_on("main", external(server.url("/opener.html")));
        builder.set_new_window_handler([&](const support::url::Url& url, const shell::NewWindowFeatures&) {
            asked.push_back(url.href());
            // Because every request is denied, no window should open and no /new/ page should be
            // fetched, which the checks after the loop rely on.
            return shell::NewWindowResponse::deny();
        });
        ASSERT_TRUE(handle.build_webview_window(std::move(builder)));
        WebKitWebView* view = webview_titled("main");
        ASSERT_TRUE(wait_loaded(view, server.url("/opener.html")));
        for (std::size_t i = 0; i < requests.size(); ++i) {
            SCOPED_TRACE(requests[i].first);
            eval_json(view, requests[i].second);
            // Waiting until the list grows past i paces the scripts, gives the setTimeout request
            // time to fire, and fails at once on a request that never reaches the hook.
            ASSERT_TRUE(pump_until([&] { return asked.size() > i; }));
        }
        // This grace period lets a second hook call for the same request, or a window opened
        // despite the denial, show up before anything is counted; a duplicate call would make
        // `asked` longer than `wanted`.
        pump_for(500ms);
        EXPECT_EQ(visible_webview_windows(), 1);
        // The opener keeps its page.
        EXPECT_EQ(webkit_web_view_get_uri(view), server.url("/opener.html"));
    });
    std::vector<std::string> wanted;
    for (const auto& path : expected) wanted.push_back(server.url(path));
    EXPECT_EQ(asked, wanted);
    // rfind(prefix, 0) == 0 is a starts-with test: any request for a /new/ path means a denied
    // window was loaded anyway.
    for (const auto& request : server.requests())
        EXPECT_NE(request.path().rfind("/new/", 0), 0u) << request.target;
}

// The webview of a visible window whose page is `url`, if there is one.
WebKitWebView* webview_loaded_with(const std::string& url) {
    WebKitWebView* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    // Every toplevel is scanned and the last match wins; g_list_free releases only the list, not
    // the windows in it.
    for (GList* item = windows; item; item = item->next) {
        WebKitWebView* view = webview_of(GTK_WINDOW(item->data));
        const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
        // A view still loading is skipped, so the caller gets a document that is ready for script.
        if (uri && url == uri && !webkit_web_view_is_loading(view)) found = view;
    }
    g_list_free(windows);
    return found;
}

TEST(GtkNewWindows, AllowOpensAPlainWindowAndCreateLoadsTheChosenWindow) {
    test_support::LoopbackHttpServer server;
    server.serve("/opener.html", test_support::Reply::text(200, kOpener, "text/html"));
    server.serve("/new/allowed", test_support::Reply::text(200, "<!doctype html><p>popup</p>", "text/html"));
    server.serve("/new/into", test_support::Reply::text(200, "<!doctype html><p>into</p>", "text/html"));
    int commands_run = 0;
    // The final check that this stays zero shows that the popup's post never reached this handler,
    // even though the post gets an answer.
    auto count_commands = [&](shell::CommandCall& call) {
        ++commands_run;
        call.responder.resolve("null");
        return true;
    };
    run_app({make_context({}), count_commands, {}}, [&](shell::ClientHandle& handle) {
        auto target =
            handle.build_webview_window(window_on("target", external(server.url("/opener.html?t"))));
        ASSERT_TRUE(target);
        auto builder = window_on("main", external(server.url("/opener.html")));
        // The hook captures this copy by value, so it holds its own handle to the target window
        // rather than a reference to a local.
        shell::WebviewWindow chosen = *target;
        builder.set_new_window_handler(
            [chosen](const support::url::Url& url, const shell::NewWindowFeatures&) {
                // Only /new/into is loaded into the already built target window; every other
                // address gets a new plain window.
                if (url.href().ends_with("/new/into")) return shell::NewWindowResponse::create(chosen);
                return shell::NewWindowResponse::allow();
            });
        ASSERT_TRUE(handle.build_webview_window(std::move(builder)));
        WebKitWebView* view = webview_titled("main");
        ASSERT_TRUE(wait_loaded(view, server.url("/opener.html")));
        ASSERT_TRUE(wait_loaded(webview_titled("target"), server.url("/opener.html?t")));
        // There are two windows before any request, so the third one counted after window.open can
        // only be the allowed popup.
        ASSERT_EQ(visible_webview_windows(), 2);

        eval_json(view, "window.open('/new/allowed')");
        EXPECT_TRUE(pump_until([&] { return visible_webview_windows() == 3; }));
        // The server must see the popup's own request, which shows the allowed window really
        // loaded its address and did not just appear.
        EXPECT_TRUE(pump_until([&] {
            for (const auto& request : server.requests())
                if (request.target == "/new/allowed") return true;
            return false;
        }));
        // The plain window's page has no page API, and its view takes no bridge message: whatever it posts
        // through the port its document was given reaches nothing.
        WebKitWebView* popup = nullptr;
        ASSERT_TRUE(pump_until([&] {
            popup = webview_loaded_with(server.url("/new/allowed"));
            return popup != nullptr;
        }));
        EXPECT_EQ(await_json(popup, R"(
            if (typeof window.__SHELL__ !== 'undefined') return 'page API';
            var port = window.__shell_bridge_port;
            if (!port) return 'no port';
            return await new Promise(function (done) {
              port.post('{"id":1,"cmd":"echo","args":{}}', function (id, text) { done('answered ' + text); });
            });)"),
                  R"("answered null")");

        // create() reuses the target window, so the count stays at three and the opener keeps its
        // page.
        eval_json(view, "window.open('/new/into')");
        EXPECT_TRUE(wait_loaded(webview_titled("target"), server.url("/new/into")));
        EXPECT_EQ(visible_webview_windows(), 3);
        EXPECT_EQ(webkit_web_view_get_uri(view), server.url("/opener.html"));
    });
    // The plain window went with the application.
    EXPECT_EQ(visible_webview_windows(), 0);
    EXPECT_EQ(commands_run, 0);
}

}  // namespace
}  // namespace shell_gtk_test
