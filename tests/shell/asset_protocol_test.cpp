// The asset scheme serving the page store.
#include "shell/asset_protocol.h"

#include <gtest/gtest.h>

#include "tests/shell/shell_test_support.h"

namespace shell {
namespace {

// Copies the body's bytes into a string so it can be compared with text.
std::string body_text(const AssetResponse& response) { return {response.body.begin(), response.body.end()}; }

// Returns the first header whose name matches exactly, case included, or nothing.
std::optional<std::string> header(const AssetResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) return value;
    }
    return std::nullopt;
}

TEST(AssetProtocol, ServesThePageStoreThroughTheBackEnd) {
    auto app = testing::make_app(testing::make_context());
    HeadlessBackend& backend = *app.backend;
    struct Case {
        const char* url;
        const char* body;
        const char* type;
    };
    // Query and fragment are ignored, percent-escapes in the path are decoded, and path matching
    // is case-sensitive. Any path not in the store gets the index page with status 200, not a 404.
    const Case cases[] = {
        {"app://localhost/update.html", "<p>update</p>", "text/html"},
        {"app://localhost/update.html?x=1#top", "<p>update</p>", "text/html"},
        {"app://localhost/%75pdate.html", "<p>update</p>", "text/html"},
        {"app://localhost/app.js", "void 0;", "text/javascript"},
        {"app://localhost/", "<p>index</p>", "text/html"},
        {"app://localhost/missing.png", "<p>index</p>", "text/html"},
        {"app://localhost/Update.html", "<p>index</p>", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto response = backend.play_asset_request(c.url, "app://localhost");
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(body_text(response), c.body);
        EXPECT_EQ(response.mime_type, c.type);
        // The allowed origin echoes the origin passed with the request; no Content-Security-Policy
        // header is ever added.
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "app://localhost");
        EXPECT_FALSE(header(response, "Content-Security-Policy"));
    }
}

TEST(AssetProtocol, AllowsTheRequestingOrigin) {
    testing::MemoryPages pages(std::map<std::string, std::string>{{"/index.html", "i"}});
    auto remote = serve_asset(pages, {"app://localhost/index.html", "https://www.site.test"});
    EXPECT_EQ(header(remote, "Access-Control-Allow-Origin"), "https://www.site.test");
    // A request without an origin still succeeds but gets no CORS header.
    auto no_origin = serve_asset(pages, {"app://localhost/index.html", std::nullopt});
    EXPECT_FALSE(header(no_origin, "Access-Control-Allow-Origin"));
    EXPECT_EQ(no_origin.status, 200);
}

TEST(AssetProtocol, NotFoundWithoutIndexOrForOtherHosts) {
    testing::MemoryPages pages(std::map<std::string, std::string>{{"/a.html", "a"}});
    // Without an index page the fallback cannot happen, so a missing path is 404. Any host other
    // than exactly localhost is refused, including one that merely starts with it.
    EXPECT_EQ(serve_asset(pages, {"app://localhost/b.html", std::nullopt}).status, 404);
    EXPECT_EQ(serve_asset(pages, {"app://otherhost/a.html", std::nullopt}).status, 404);
    EXPECT_EQ(serve_asset(pages, {"app://localhost.evil/a.html", std::nullopt}).status, 404);
}

TEST(AssetProtocol, LocalPageUrls) {
    EXPECT_EQ(local_page_url("update.html"), "app://localhost/update.html");
    // A leading slash is added only when the page name lacks one.
    EXPECT_EQ(local_page_url("/update.html"), "app://localhost/update.html");
    EXPECT_TRUE(is_local_page_url("app://localhost/update.html"));
    EXPECT_TRUE(is_local_page_url("app://localhost"));
    EXPECT_FALSE(is_local_page_url("app://localhostx/"));
    EXPECT_FALSE(is_local_page_url("https://localhost/"));
}

TEST(AssetProtocol, PageStoreIsSetUpOnceWhenBuilt) {
    auto context = testing::make_context();
    // The pointer is taken before the context is moved into the app, which then owns the page
    // store; the cast assumes make_context builds MemoryPages.
    auto* pages = static_cast<testing::MemoryPages*>(context.pages.get());
    auto app = testing::make_app(std::move(context));
    EXPECT_EQ(pages->setup_calls, 1);
}

}  // namespace
}  // namespace shell
