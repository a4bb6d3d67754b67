// The six remote-page patterns of the command permission table, for the service domain "kavo.example",
// against the page URLs a permission decision sees.
#include "support/urlpattern/permission_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/url/url.h"

namespace support::urlpattern {
namespace {

const std::vector<std::string> kPatterns = {
    "https://kavo.example/*",  "https://*.kavo.example/*", "http://kavo.example/*",
    "http://*.kavo.example/*", "http://localhost:*/*",     "http://127.0.0.1:*/*",
};

class PermissionPatterns : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const std::string& text : kPatterns) {
            auto pattern = compile_permission_pattern(text);
            ASSERT_TRUE(pattern.has_value()) << text << ": " << pattern.error();
            patterns_.push_back(std::move(*pattern));
        }
    }

    // The 1-based numbers of the patterns that match `page`, in order.
    std::vector<int> matching(const std::string& page) const {
        auto url = support::url::Url::parse(page);
        EXPECT_TRUE(url.has_value()) << page;
        std::vector<int> numbers;
        if (!url) return numbers;
        for (size_t i = 0; i < patterns_.size(); ++i) {
            const bool by_url = patterns_[i].test(*url);
            // The parsed URL and its text must be matched alike.
            EXPECT_EQ(by_url, patterns_[i].test(page)) << page << " against " << kPatterns[i];
            if (by_url) numbers.push_back(static_cast<int>(i) + 1);
        }
        return numbers;
    }

    std::vector<UrlPattern> patterns_;
};

TEST_F(PermissionPatterns, DecideByOriginAlone) {
    struct Case {
        const char* page;
        std::vector<int> patterns;
    };
    const Case cases[] = {
        // The domain itself and its subdomains, at any depth, on the scheme's default port, written or not.
        {"https://kavo.example/", {1}},
        {"https://kavo.example:443/index.html", {1}},
        {"https://www.kavo.example/?from=client", {2}},
        {"https://a.b.c.kavo.example/deep/path/", {2}},
        {"https://www.kavo.example:443/", {2}},
        {"http://kavo.example/", {3}},
        {"http://kavo.example:80/", {3}},
        {"http://www.kavo.example/x", {4}},
        {"http://x.y.kavo.example:80/", {4}},
        // Any other port is another origin.
        {"https://kavo.example:8443/", {}},
        {"https://www.kavo.example:8443/", {}},
        {"http://kavo.example:8080/", {}},
        {"http://www.kavo.example:443/", {}},
        // The scheme is part of the origin: https on the http port, and the other way round, is refused.
        {"https://kavo.example:80/", {}},
        {"http://www.kavo.example:443/", {}},
        // Loopback over http, any port; never over https.
        {"http://localhost/", {5}},
        {"http://localhost:1420/", {5}},
        {"http://localhost:65535/a?b#c", {5}},
        {"http://127.0.0.1:1420/", {6}},
        {"http://127.0.0.1/", {6}},
        {"https://localhost/", {}},
        {"https://localhost:1420/", {}},
        {"https://127.0.0.1:1420/", {}},
        // The URL parser normalises what the patterns compare: letter case, numeric IPv4 forms.
        {"https://WWW.Kavo.EXAMPLE/", {2}},
        {"HTTPS://KAVO.EXAMPLE/", {1}},
        {"http://LOCALHOST:1420/", {5}},
        {"http://0x7f.0.0.1:1420/", {6}},
        // Hosts that only look alike.
        {"https://kavo.example.attacker.test/", {}},
        {"https://evilkavo.example/", {}},
        {"https://www.evilkavo.example/", {}},
        {"https://kavo.example.attacker.test/kavo.example/", {}},
        {"https://attacker.test/?u=https://kavo.example/", {}},
        {"https://attacker.test/#kavo.example", {}},
        {"https://kavo.example@attacker.test/", {}},
        {"https://kavo.example./", {}},
        {"http://localhost.attacker.test/", {}},
        {"http://127.0.0.1.attacker.test/", {}},
        {"http://[::1]:1420/", {}},
        {"http://127.0.0.2:1420/", {}},
        // Other schemes.
        {"ws://localhost:1420/", {}},
        {"wss://kavo.example/", {}},
        {"file:///kavo.example/index.html", {}},
        {"data:text/html,kavo.example", {}},
        {"about:blank", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(matching(c.page), c.patterns) << c.page;
}

TEST_F(PermissionPatterns, IgnoreQueryFragmentPathAndCredentials) {
    for (const char* page :
         {"https://www.kavo.example/", "https://www.kavo.example/a/b/c?x=1&y=2#top",
          "https://www.kavo.example/?", "https://www.kavo.example/#",
          "https://www.kavo.example/%2e%2e/x?%00#%0a", "https://user:secret@www.kavo.example/"}) {
        EXPECT_EQ(matching(page), std::vector<int>{2}) << page;
    }
}

TEST(PermissionPattern, WidensAnUnwrittenOrEmptyQueryFragmentAndPath) {
    const char* const page = "https://kavo.example/some/page?q=1#part";
    for (const char* text : {"https://kavo.example", "https://kavo.example/", "https://kavo.example/*?#",
                             "https://kavo.example/?#", "https://kavo.example?#"}) {
        auto pattern = compile_permission_pattern(text);
        ASSERT_TRUE(pattern.has_value()) << text << ": " << pattern.error();
        EXPECT_TRUE(pattern->test(page)) << text;
        EXPECT_EQ(pattern->search(), "*") << text;
        EXPECT_EQ(pattern->hash(), "*") << text;
        EXPECT_EQ(pattern->port(), "") << text;
    }
    // What the text does write still decides.
    auto with_path = compile_permission_pattern("https://kavo.example/app/index.html?mode=x");
    ASSERT_TRUE(with_path.has_value());
    EXPECT_TRUE(with_path->test("https://kavo.example/app/index.html?mode=x#f"));
    EXPECT_FALSE(with_path->test("https://kavo.example/other?mode=x"));
    EXPECT_FALSE(with_path->test("https://kavo.example/app/index.html?mode=y"));
}

TEST(PermissionPattern, ReportsTheNormalisedComponents) {
    auto pattern = compile_permission_pattern("https://*.Kavo.Example/*");
    ASSERT_TRUE(pattern.has_value());
    EXPECT_EQ(pattern->protocol(), "https");
    EXPECT_EQ(pattern->username(), "*");
    EXPECT_EQ(pattern->password(), "*");
    EXPECT_EQ(pattern->hostname(), "*.kavo.example");
    EXPECT_EQ(pattern->port(), "");
    EXPECT_EQ(pattern->pathname(), "/*");
    EXPECT_FALSE(pattern->has_regexp_groups());

    auto any_port = compile_permission_pattern("http://localhost:*/*");
    ASSERT_TRUE(any_port.has_value());
    EXPECT_EQ(any_port->port(), "*");
}

TEST(PermissionPattern, FailsAsAValueOnTextThatIsNoPattern) {
    for (const char* text : {"", "/relative/*", "*.kavo.example/*", "https://kavo.example:99999/*",
                             "https://kavo exa mple/*", "https://kavo.example/(",
                             "https://kavo.example/:a/:a", "ht tp://kavo.example/*", "https://[::1/*"}) {
        auto pattern = compile_permission_pattern(text);
        ASSERT_FALSE(pattern.has_value()) << text;
        EXPECT_NE(pattern.error().find("invalid permission URL pattern"), std::string::npos)
            << pattern.error();
    }
}

}  // namespace
}  // namespace support::urlpattern
