// The asset scheme as pages see it: status, type, body and the CORS header, for local and remote callers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/common/loopback_http_server.h"
#include "tests/shell_gtk/gtk_test_app.h"

namespace shell_gtk_test {
namespace {

using nlohmann::json;

constexpr const char* kIndex =
    "<!doctype html><html><head><meta charset=utf-8></head><body>首页</body></html>";
constexpr const char* kData = R"({"answer": 42, "text": "数据"})";

// Fetches the URL from the page and returns what came back.
std::optional<json> fetch_from(WebKitWebView* view, const std::string& url) {
    auto result =
        await_json(view, "try { const r = await fetch('" + url +
                             "'); return { status: r.status, type: r.headers.get('Content-Type'), "
                             "body: await r.text() }; } catch (e) { return { error: String(e) }; }");
    if (!result) return std::nullopt;
    return json::parse(*result);
}

TEST(GtkAssetScheme, PagesReadTheStoreWithStatusTypeAndBody) {
    test_support::LoopbackHttpServer server;
    server.serve("/remote.html", test_support::Reply::text(200, "<!doctype html><p>remote</p>", "text/html"));
    run_app({make_context({{"/index.html", kIndex}, {"/data.json", kData}}), {}, {}},
            [&](shell::ClientHandle& handle) {
                ASSERT_TRUE(
                    handle.build_webview_window(window_on("main", shell::WebviewUrl::local("index.html"))));
                WebKitWebView* view = webview_titled("main");
                ASSERT_TRUE(wait_loaded(view, "app://localhost/index.html"));
                EXPECT_EQ(eval_json(view, "document.body.textContent"), "\"首页\"");
                EXPECT_EQ(eval_json(view, "window.isSecureContext"), "true");

                auto data = fetch_from(view, "app://localhost/data.json");
                ASSERT_TRUE(data);
                EXPECT_EQ((*data)["status"], 200);
                EXPECT_EQ((*data)["body"], kData);
                EXPECT_NE((*data)["type"].get<std::string>().find("application/json"), std::string::npos)
                    << *data;

                // An unknown path is answered with the index page.
                auto missing = fetch_from(view, "app://localhost/no/such/page.txt");
                ASSERT_TRUE(missing);
                EXPECT_EQ((*missing)["status"], 200);
                EXPECT_EQ((*missing)["body"], kIndex);
                EXPECT_NE((*missing)["type"].get<std::string>().find("text/html"), std::string::npos)
                    << *missing;

                // A remote page may read the store too: the answer names the caller's origin as allowed.
                eval_json(view, "location.href = '" + server.url("/remote.html") + "'");
                ASSERT_TRUE(wait_loaded(view, server.url("/remote.html")));
                auto remote = fetch_from(view, "app://localhost/data.json");
                ASSERT_TRUE(remote);
                EXPECT_EQ((*remote)["status"], 200) << *remote;
                EXPECT_EQ((*remote)["body"], kData);
            });
}

}  // namespace
}  // namespace shell_gtk_test
