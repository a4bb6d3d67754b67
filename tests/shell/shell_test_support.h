// Small building blocks for the shell's tests: permission grants, a context with pages in memory, an
// application on the headless back end.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/builder.h"
#include "shell/context.h"
#include "shell/headless_backend.h"
#include "shell/page_api.h"
#include "support/glob/glob.h"
#include "support/urlpattern/permission_pattern.h"
#include "tests/common/memory_pages.h"

namespace shell::testing {

using test_support::MemoryPages;

// Compiles each pattern in turn. A pattern that fails records a test failure and is left out, so
// the result can be shorter than the list given.
inline std::vector<support::glob::Glob> globs(std::initializer_list<const char*> patterns) {
    std::vector<support::glob::Glob> out;
    for (const char* pattern : patterns) {
        auto glob = support::glob::Glob::compile(pattern);
        EXPECT_TRUE(glob) << pattern;
        if (glob) out.push_back(std::move(*glob));
    }
    return out;
}

inline PageContext remote_context(const std::string& pattern_text) {
    auto compiled = support::urlpattern::compile_permission_pattern(pattern_text);
    EXPECT_TRUE(compiled) << pattern_text;
    // On a compile failure the context still keeps the pattern text, but it holds a null pattern
    // instead of a compiled one.
    if (!compiled) return PageContext::remote(pattern_text, nullptr);
    return PageContext::remote(pattern_text,
                               std::make_shared<const support::urlpattern::UrlPattern>(std::move(*compiled)));
}

// Windows come first and webviews default to none. local_grant({}, {"viewer-*"}) therefore grants
// by webview label only.
inline CommandGrant local_grant(std::initializer_list<const char*> windows,
                                std::initializer_list<const char*> webviews = {}) {
    return CommandGrant{PageContext::local_pages(), globs(windows), globs(webviews)};
}

inline CommandGrant remote_grant(const std::string& pattern, std::initializer_list<const char*> windows,
                                 std::initializer_list<const char*> webviews = {}) {
    return CommandGrant{remote_context(pattern), globs(windows), globs(webviews)};
}

// Grants for the windows "main" and "update": local pages and one remote site.
inline std::vector<CommandGrant> standard_grants() {
    std::vector<CommandGrant> grants;
    grants.push_back(local_grant({"main", "update"}));
    grants.push_back(remote_grant("https://*.site.test/*", {"main", "update"}));
    // The port is a wildcard, so a loopback page over http on any port matches. The same host over
    // https does not.
    grants.push_back(remote_grant("http://127.0.0.1:*/*", {"main", "update"}));
    return grants;
}

// A context whose table allows `keys` with standard_grants(), and the opener scope of the launcher.
inline ApplicationContext make_context(std::initializer_list<const char*> keys = {}) {
    ApplicationContext context;
    context.application = {"Sample", support::semver::Version(1, 2, 3), "org.example.sample"};
    context.pages = std::make_unique<MemoryPages>(std::map<std::string, std::string>{
        {"/index.html", "<p>index</p>"}, {"/update.html", "<p>update</p>"}, {"/app.js", "void 0;"}});
    context.page_api_scripts = {std::string(core_page_api_script()), std::string(launcher_page_api_script())};
    for (const char* key : keys) context.permissions.allowed.emplace(key, standard_grants());
    // Each allow entry is a raw JSON string with a url glob, covering mailto, tel, http and https
    // links.
    context.permissions.global_scopes["opener"].allow = {R"({"url":"mailto:*"})", R"({"url":"tel:*"})",
                                                         R"({"url":"http://*"})", R"({"url":"https://*"})"};
    return context;
}

// An application on the headless back end, built but not running.
struct HeadlessApp {
    // Does not own the back end: the unique_ptr is moved into the Builder, and this pointer is
    // taken before that move.
    HeadlessBackend* backend = nullptr;
    // Empty when build failed; that failure has already been recorded as a test failure.
    std::optional<App> app;

    ClientHandle handle() const { return app->handle(); }
};

template <class Configure>
HeadlessApp make_app(ApplicationContext context, Configure configure) {
    auto backend = std::make_unique<HeadlessBackend>();
    HeadlessApp result;
    result.backend = backend.get();
    Builder builder(std::move(backend));
    // configure sees the builder before build, so a test can register things on it that the built
    // app will carry.
    configure(builder);
    auto app = builder.build(std::move(context));
    EXPECT_TRUE(app) << (app ? "" : app.error());
    if (app) result.app.emplace(std::move(*app));
    return result;
}

inline HeadlessApp make_app(ApplicationContext context) {
    return make_app(std::move(context), [](Builder&) {});
}

inline WebviewWindow build_window(const ClientHandle& handle, const std::string& label, WebviewUrl url) {
    auto window = handle.build_webview_window(WebviewWindowBuilder(label, std::move(url)));
    EXPECT_TRUE(window) << (window ? "" : window.error());
    return std::move(*window);
}

inline support::url::Url parse_url(const std::string& text) {
    auto url = support::url::Url::parse(text);
    EXPECT_TRUE(url) << text;
    // When parsing fails, a default Url is returned after the failure is recorded, so a test can
    // still reach its later checks.
    return url ? std::move(*url) : support::url::Url();
}

}  // namespace shell::testing
