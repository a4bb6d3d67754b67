// Decisions of the shell's permission check on the client's real table: which window, from which page,
// may call which command.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/src/context/service_host.h"
#include "shell/permission_check.h"
#include "tests/context/client_context.h"

namespace client_kavo_lib {
namespace {

// URLs in the cases are built from the same constants the client uses, so the table is tested
// against the client's real addresses.
const std::string kDomain(kServiceDomain);
const std::string kHost(kServiceHost);

// One call to check: the command key, the window label, and the calling page.
struct Case {
    std::string name;
    std::string key;
    std::string window;
    std::optional<std::string> page_url;  // nothing: a local page
    // The 1-based numbers of the grants that must match; empty: the call is refused.
    std::vector<int> grants;
};

// Grant numbers are positions, from 1, in the vector that data.allowed holds for the case's key.
// The groups probe window labels, loopback, ports, subdomains, look-alike hosts and keys absent
// from the table.
std::vector<Case> cases() {
    return {
        // The pages the client itself relies on.
        {"default page through grant 3, query ignored",
         "print_page",
         "main",
         "https://" + kHost + "/?from=client",
         {3}},
        {"link script on the service site",
         "open_external_url",
         "main",
         "https://" + kHost + "/docs/a#top",
         {3}},
        {"update page is local", "get_update_info", "update", std::nullopt, {1}},
        {"update page starts the download", "start_update_download", "update", std::nullopt, {1}},
        {"update page resizes its window", "resize_update_window", "update", std::nullopt, {1}},
        {"update page may print", "print_page", "update", std::nullopt, {1}},
        {"main page may start the download", "start_update_download", "main", "https://" + kHost + "/", {3}},
        {"shell plugin command from the site", "plugin:event|listen", "main", "https://" + kHost + "/", {3}},
        {"shell plugin command from the local page", "plugin:event|listen", "update", std::nullopt, {1}},
        {"shell version query", "plugin:app|toolkit_version", "main", "https://" + kHost + "/", {3}},
        {"launcher command", "plugin:opener|open_url", "main", "https://" + kHost + "/", {3}},

        // Windows: only "main" and "update", spelled exactly.
        {"other window, local page", "get_update_info", "settings", std::nullopt, {}},
        {"other window, service page", "print_page", "popup", "https://" + kHost + "/", {}},
        {"window label in other letter case", "print_page", "Main", "https://" + kHost + "/", {}},
        {"window label with a suffix", "print_page", "main2", "https://" + kHost + "/", {}},
        {"empty window label", "print_page", "", std::nullopt, {}},

        // Loopback: http on any port; never https.
        {"localhost development port", "print_page", "main", "http://localhost:1420/", {6}},
        {"localhost default port", "print_page", "main", "http://localhost/", {6}},
        {"127.0.0.1 development address", "print_page", "main", "http://127.0.0.1:1420/", {7}},
        {"127.0.0.1 high port with path and query",
         "get_update_info",
         "update",
         "http://127.0.0.1:65535/a/b?c=d",
         {7}},
        {"https localhost", "print_page", "main", "https://localhost/", {}},
        {"https localhost with port", "print_page", "main", "https://localhost:1420/", {}},
        {"https 127.0.0.1", "print_page", "main", "https://127.0.0.1:8443/", {}},
        {"other loopback address", "print_page", "main", "http://127.0.0.2:1420/", {}},

        // The service's domain and its subdomains, default ports only.
        {"the domain itself over https", "print_page", "main", "https://" + kDomain + "/", {2}},
        {"the domain itself over http", "print_page", "main", "http://" + kDomain + "/path", {4}},
        {"a subdomain over http", "print_page", "main", "http://" + kHost + "/", {5}},
        {"several levels deep over https", "print_page", "main", "https://a.b.c." + kDomain + "/x?y#z", {3}},
        {"several levels deep over http", "print_page", "main", "http://a.b.c." + kDomain + "/", {5}},
        {"default port written out", "print_page", "main", "https://" + kHost + ":443/", {3}},
        {"host in upper case is the same host", "print_page", "main", "https://WWW." + kDomain + "/", {3}},
        {"https on a non-default port", "print_page", "main", "https://" + kHost + ":8443/", {}},
        {"the domain on a non-default port", "print_page", "main", "https://" + kDomain + ":8443/", {}},
        {"http on a non-default port", "print_page", "main", "http://" + kHost + ":8080/", {}},
        {"http on the https port", "print_page", "main", "http://" + kHost + ":443/", {}},

        // Look-alikes and other sites.
        {"domain as a prefix of another host",
         "print_page",
         "main",
         "https://" + kDomain + ".attacker.test/",
         {}},
        {"host as a prefix of another host",
         "print_page",
         "main",
         "https://" + kHost + ".attacker.test/",
         {}},
        {"domain glued to another label", "print_page", "main", "https://evil" + kDomain + "/", {}},
        {"domain in the path", "print_page", "main", "https://attacker.test/" + kDomain + "/", {}},
        {"domain in the query", "print_page", "main", "https://attacker.test/?" + kDomain, {}},
        {"domain as user name", "print_page", "main", "https://" + kDomain + "@attacker.test/", {}},
        {"another site", "print_page", "main", "https://example.org/", {}},
        {"file page", "print_page", "main", "file:///tmp/index.html", {}},

        // Keys outside the table, from pages that may call everything else.
        {"window setter", "plugin:window|set_size", "main", "https://" + kHost + "/", {}},
        {"window close", "plugin:window|close", "main", std::nullopt, {}},
        {"launcher open_path", "plugin:opener|open_path", "main", "https://" + kHost + "/", {}},
        {"webview print", "plugin:webview|print", "main", "https://" + kHost + "/", {}},
        {"command name in other letter case, remote", "Print_Page", "main", "https://" + kHost + "/", {}},
        {"command name in other letter case, local", "PRINT_PAGE", "update", std::nullopt, {}},
        {"unknown own command, local", "delete_everything", "update", std::nullopt, {}},
        {"unknown plugin", "plugin:fs|read_file", "main", std::nullopt, {}},
        {"empty key", "", "main", std::nullopt, {}},
    };
}

// For each case, builds the calling page, asks check_command_access, and either expects the
// refusal message or compares which grants of the key's vector the decision points at.
TEST(AccessDecision, ClientTableDecidesEveryCase) {
    const shell::PermissionData& data = testing::client_context().permissions;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name + " [" + c.key + " from " + c.window + " on " + c.page_url.value_or("local") +
                     "]");
        // Local unless the case gives a URL; only then is the page made remote from the parsed
        // URL.
        shell::CallingPage page = shell::CallingPage::local_page();
        if (c.page_url) {
            auto url = support::url::Url::parse(*c.page_url);
            // An ASSERT here ends the whole test at the first URL that does not parse, not only
            // this case.
            ASSERT_TRUE(url.has_value()) << url.error();
            page = shell::CallingPage::remote(std::move(*url));
        }
        // The webview bears its window's label, as in the client.
        auto decision = shell::check_command_access(data, c.key, c.window, c.window, page);
        // An empty list means refusal. The message carries the key exactly as given: for
        // "Print_Page" it is "Command Print_Page not allowed by ACL".
        if (c.grants.empty()) {
            ASSERT_FALSE(decision.has_value());
            EXPECT_EQ(decision.error(), "Command " + c.key + " not allowed by ACL");
            continue;
        }
        ASSERT_TRUE(decision.has_value()) << decision.error();
        // Reached only when the call was allowed, so the key is taken to be in the table.
        const std::vector<shell::CommandGrant>& grants = data.allowed.find(c.key)->second;
        std::vector<int> matched;
        // The decision holds pointers into that same vector, so the offset plus one is the grant's
        // number: a pointer to the third element gives 2 + 1 = 3.
        for (const shell::CommandGrant* grant : *decision) {
            matched.push_back(static_cast<int>(grant - grants.data()) + 1);
        }
        // The whole list is compared, including its order, so matching an extra grant fails as
        // surely as matching too few.
        EXPECT_EQ(matched, c.grants);
    }
}

// Third argument is the webview label, fourth the window label; only the window label is matched
// against the grants' windows.
TEST(AccessDecision, WebviewLabelAloneGrantsNothing) {
    // The grants name windows only: a webview labelled "main" in a window of another label is refused.
    const shell::PermissionData& data = testing::client_context().permissions;
    auto decision =
        shell::check_command_access(data, "print_page", "main", "other", shell::CallingPage::local_page());
    ASSERT_FALSE(decision.has_value());
    EXPECT_EQ(decision.error(), "Command print_page not allowed by ACL");
}

TEST(AccessDecision, RemotePageWithoutUrlIsRefused) {
    const shell::PermissionData& data = testing::client_context().permissions;
    // Braced directly from two values instead of through local_page() or remote(), giving a page
    // that is not local yet has no URL to match.
    shell::CallingPage page{false, std::nullopt};
    // Only the refusal is checked here; its message is left open.
    EXPECT_FALSE(shell::check_command_access(data, "print_page", "main", "main", page).has_value());
}

}  // namespace
}  // namespace client_kavo_lib
