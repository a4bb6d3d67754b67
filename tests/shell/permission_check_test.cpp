// The decision on one command call: key, window and webview labels, local or remote page.
#include "shell/permission_check.h"

#include <gtest/gtest.h>

#include "tests/shell/shell_test_support.h"

namespace shell {
namespace {

using testing::local_grant;
using testing::remote_grant;

// The table behind every parameterised case. Only check_own_commands changes between rows; the
// allowed and denied entries are the same for all of them.
PermissionData sample_data(bool check_own_commands) {
    PermissionData data;
    data.check_own_commands = check_own_commands;
    data.allowed.emplace("print_page", testing::standard_grants());
    data.allowed.emplace("plugin:event|listen", testing::standard_grants());
    // Granted by webview label only.
    std::vector<CommandGrant> by_webview;
    by_webview.push_back(local_grant({}, {"viewer-*"}));
    data.allowed.emplace("plugin:window|title", std::move(by_webview));
    // Two grants that both cover local pages of "main": both are reported, in order.
    std::vector<CommandGrant> twice;
    twice.push_back(local_grant({"main"}));
    twice.push_back(remote_grant("https://*.site.test/*", {"main"}));
    // "m*" also matches "main". The remote grant between the two local grants cannot cover a local
    // page, so the matched grants are entries 0 and 2 of this vector.
    twice.push_back(local_grant({"m*"}));
    data.allowed.emplace("plugin:app|name", std::move(twice));
    // One site is denied the listen command whatever the window.
    std::vector<CommandGrant> denied;
    denied.push_back(remote_grant("https://evil.site.test/*", {"nobody"}));
    data.denied.emplace("plugin:event|listen", std::move(denied));
    return data;
}

// One row of the decision table. window and webview are labels matched against the grants' globs.
struct Case {
    const char* name;
    const char* key;
    const char* window;
    const char* webview;
    const char* page;  // "local", "none" (a remote page without a readable URL) or the page's URL
    bool check_own_commands;
    bool allowed;
    // Checked only when allowed is true. A refusal carries an error message instead of grants.
    std::size_t grants;  // matched grants when allowed
};

// Notable rows: "*.site.test" needs at least one subdomain label, a written :443 equals the
// default https port, and a trailing dot or other letter case in the key changes the result. With
// check_own_commands false, a non-plugin key from a local page passes with zero grants even when
// it is not in the table. Remote pages and plugin keys still need a matching grant.
const Case kCases[] = {
    {"local page in main", "print_page", "main", "main", "local", true, true, 1},
    {"local page in update", "print_page", "update", "update", "local", true, true, 1},
    {"local page in another window", "print_page", "settings", "settings", "local", true, false, 0},
    {"subdomain over https", "print_page", "main", "main", "https://www.site.test/a/b?from=client", true,
     true, 1},
    {"deep subdomain", "print_page", "main", "main", "https://a.b.site.test/", true, true, 1},
    {"domain without subdomain", "print_page", "main", "main", "https://site.test/", true, false, 0},
    {"http instead of https", "print_page", "main", "main", "http://www.site.test/", true, false, 0},
    {"another port", "print_page", "main", "main", "https://www.site.test:8443/", true, false, 0},
    {"default port written", "print_page", "main", "main", "https://www.site.test:443/", true, true, 1},
    {"host written in capitals", "print_page", "main", "main", "HTTPS://WWW.Site.TEST/", true, true, 1},
    {"host with a trailing dot", "print_page", "main", "main", "https://www.site.test./", true, false, 0},
    {"another site", "print_page", "main", "main", "https://site.test.evil.example/", true, false, 0},
    {"loopback any port", "print_page", "update", "update", "http://127.0.0.1:1420/", true, true, 1},
    {"loopback over https", "print_page", "main", "main", "https://127.0.0.1/", true, false, 0},
    {"remote page in another window", "print_page", "other", "other", "https://www.site.test/", true, false,
     0},
    {"remote page without URL", "print_page", "main", "main", "none", true, false, 0},
    {"unknown key", "Print_page", "main", "main", "local", true, false, 0},
    {"unknown plugin key", "plugin:window|set_size", "main", "main", "https://www.site.test/", true, false,
     0},
    {"own command, local, flag off", "anything_at_all", "settings", "settings", "local", false, true, 0},
    {"own command, remote, flag off", "print_page", "settings", "settings", "https://www.site.test/", false,
     false, 0},
    {"plugin key, local, flag off", "plugin:event|listen", "settings", "settings", "local", false, false, 0},
    {"plugin key, local, flag off, granted", "plugin:event|listen", "main", "main", "local", false, true, 1},
    {"webview glob matches", "plugin:window|title", "other", "viewer-1", "local", true, true, 1},
    {"webview glob does not match", "plugin:window|title", "viewer-1", "other", "local", true, false, 0},
    {"denied site", "plugin:event|listen", "main", "main", "https://evil.site.test/x", true, false, 0},
    {"denied table spares other sites", "plugin:event|listen", "main", "main", "https://good.site.test/x",
     true, true, 1},
    {"every matching grant", "plugin:app|name", "main", "main", "local", true, true, 2},
};

class PermissionCheck : public ::testing::TestWithParam<Case> {};

TEST_P(PermissionCheck, Decides) {
    const Case& c = GetParam();
    const PermissionData data = sample_data(c.check_own_commands);
    // For "none" the page stays default-constructed, which stands for a remote page without a
    // readable URL and is expected to be refused.
    CallingPage page;
    if (std::string_view(c.page) == "local") {
        page = CallingPage::local_page();
    } else if (std::string_view(c.page) != "none") {
        page = CallingPage::remote(testing::parse_url(c.page));
    }
    // The webview label comes before the window label here, the reverse of the Case field order.
    auto decision = check_command_access(data, c.key, c.webview, c.window, page);
    // On a mismatch the message shows what the check actually returned, either "allowed" or its
    // error text.
    ASSERT_EQ(decision.has_value(), c.allowed) << (decision ? "allowed" : decision.error());
    if (c.allowed) {
        EXPECT_EQ(decision->size(), c.grants);
    } else {
        // Every refusal in the table shares this one message: unknown key, denied site, unmatched
        // label or missing URL.
        EXPECT_EQ(decision.error(), std::string("Command ") + c.key + " not allowed by ACL");
    }
}

// Test names may only hold letters, digits and underscores, so every other character becomes '_'.
// For example "own command, local, flag off" becomes "own_command__local__flag_off". The unsigned
// char cast keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Cases, PermissionCheck, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
});

TEST(PermissionCheckGrants, MatchedGrantsPointIntoTheTableInOrder) {
    const PermissionData data = sample_data(true);
    // The decision holds pointers into data.allowed, so data has to outlive the decision for the
    // comparisons below to mean anything.
    auto decision = check_command_access(data, "plugin:app|name", "main", "main", CallingPage::local_page());
    ASSERT_TRUE(decision);
    const auto& grants = data.allowed.find("plugin:app|name")->second;
    ASSERT_EQ(decision->size(), 2u);
    // The pointers keep table order and skip the remote grant in between: entries 0 and 2.
    EXPECT_EQ((*decision)[0], &grants[0]);
    EXPECT_EQ((*decision)[1], &grants[2]);
}

TEST(PermissionCheckGrants, RemoteGrantNeverCoversLocalPageNorTheReverse) {
    const CommandGrant remote = remote_grant("https://*.site.test/*", {"main"});
    const CommandGrant local = local_grant({"main"});
    // A remote context never matches the local page, and a local context never matches a remote
    // URL, even one its window labels would allow.
    EXPECT_FALSE(page_context_matches(remote.page_context, CallingPage::local_page()));
    EXPECT_FALSE(page_context_matches(local.page_context,
                                      CallingPage::remote(testing::parse_url("https://www.site.test/"))));
    EXPECT_TRUE(page_context_matches(local.page_context, CallingPage::local_page()));
}

}  // namespace
}  // namespace shell
