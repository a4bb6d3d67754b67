// The UrlPattern API beyond the conformance data: its three ways of matching agree, groups come back by
// name, failures come back as values, and a compiled pattern is shared safely.
#include "support/urlpattern/url_pattern.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/url/url.h"

namespace support::urlpattern {
namespace {

UrlPattern compile(std::string_view text) {
    auto pattern = UrlPattern::create(text);
    EXPECT_TRUE(pattern.has_value()) << text << ": " << (pattern ? "" : pattern.error());
    return pattern ? std::move(*pattern) : *UrlPattern::create("https://never.invalid/never");
}

TEST(UrlPattern, ReturnsGroupsByName) {
    const UrlPattern pattern = compile("https://:sub.example.com/books/:id(\\d+)/*");
    auto result = pattern.exec("https://shop.example.com/books/42/chapter/3?x=1");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->hostname.input, "shop.example.com");
    ASSERT_EQ(result->hostname.groups.size(), 1u);
    EXPECT_EQ(result->hostname.groups[0].first, "sub");
    EXPECT_EQ(result->hostname.groups[0].second, "shop");
    ASSERT_EQ(result->pathname.groups.size(), 2u);
    EXPECT_EQ(result->pathname.groups[0], (std::pair<std::string, std::optional<std::string>>{"id", "42"}));
    EXPECT_EQ(result->pathname.groups[1],
              (std::pair<std::string, std::optional<std::string>>{"0", "chapter/3"}));
    EXPECT_EQ(result->search.input, "x=1");
    EXPECT_TRUE(pattern.has_regexp_groups());

    EXPECT_FALSE(pattern.exec("https://shop.example.com/books/abc/x").has_value());
    EXPECT_FALSE(pattern.exec("https://a.b.example.com/books/1/x").has_value());
}

TEST(UrlPattern, LeavesAnOptionalGroupThatTookNoPartWithoutValue) {
    const UrlPattern pattern = compile("https://example.com/product{/:color}?/:id");
    auto with = pattern.exec("https://example.com/product/red/7");
    ASSERT_TRUE(with.has_value());
    EXPECT_EQ(with->pathname.groups[0].second, "red");
    auto without = pattern.exec("https://example.com/product/7");
    ASSERT_TRUE(without.has_value());
    EXPECT_EQ(without->pathname.groups[0].first, "color");
    EXPECT_EQ(without->pathname.groups[0].second, std::nullopt);
    EXPECT_EQ(without->pathname.groups[1].second, "7");
}

TEST(UrlPattern, MatchesAStringAPartsRecordAndAParsedUrlAlike) {
    const UrlPattern pattern = compile("https://*.example.com:8443/app/:page");
    struct Case {
        const char* url;
        bool matches;
    };
    const Case cases[] = {
        {"https://a.example.com:8443/app/home", true},    {"https://a.example.com/app/home", false},
        {"https://a.example.com:8443/app/home/x", false}, {"https://A.EXAMPLE.COM:8443/app/h%20i", true},
        {"http://a.example.com:8443/app/home", false},    {"https://example.com:8443/app/home", false},
    };
    for (const Case& c : cases) {
        auto url = support::url::Url::parse(c.url);
        ASSERT_TRUE(url.has_value()) << c.url;
        EXPECT_EQ(pattern.test(c.url), c.matches) << c.url;
        EXPECT_EQ(pattern.test(*url), c.matches) << c.url;
        UrlPatternInit parts;
        parts.protocol = url->scheme();
        parts.hostname = url->hostname();
        parts.port = url->port();
        parts.pathname = url->pathname();
        EXPECT_EQ(pattern.test(parts), c.matches) << c.url;
        EXPECT_EQ(pattern.exec(*url).has_value(), c.matches) << c.url;
    }
}

TEST(UrlPattern, ResolvesRelativePatternsAndInputsAgainstBaseUrls) {
    auto pattern = UrlPattern::create("../admin/*", "https://discussion.example/forum/?page=2");
    ASSERT_TRUE(pattern.has_value()) << pattern.error();
    EXPECT_EQ(pattern->pathname(), "/admin/*");
    EXPECT_TRUE(pattern->test("https://discussion.example/admin/"));
    EXPECT_TRUE(pattern->test("/admin/x", "https://discussion.example/anything"));
    EXPECT_FALSE(pattern->test("https://discussion.example/forum/admin/"));

    auto result = pattern->exec("update", "https://discussion.example/admin/");
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->inputs.size(), 2u);
    EXPECT_EQ(std::get<std::string>(result->inputs[0]), "update");
    EXPECT_EQ(std::get<std::string>(result->inputs[1]), "https://discussion.example/admin/");
    // An input that does not parse, or a base that does not, matches nothing.
    EXPECT_FALSE(pattern->test("https://discussion.example:99999/admin/"));
    EXPECT_FALSE(pattern->test("/admin/", "not a url"));
}

TEST(UrlPattern, IgnoreCaseAppliesToPathSearchAndHash) {
    UrlPatternOptions options;
    options.ignore_case = true;
    // ("*?" would be a modifier: the "?" of a search follows text.)
    auto pattern = UrlPattern::create("https://example.com/Docs/page?Q=*#Top", options);
    ASSERT_TRUE(pattern.has_value());
    EXPECT_TRUE(pattern->test("https://example.com/docs/PAGE?q=1#top"));
    EXPECT_FALSE(pattern->test("https://EXAMPLE.com/docs/pages?q=1#top"));
    EXPECT_FALSE(compile("https://example.com/Docs/*").test("https://example.com/docs/a"));
}

TEST(UrlPattern, FailsAsAValueOnInvalidPatterns) {
    const char* const invalid[] = {
        "/no/protocol",               // relative without a base URL
        "https://example.com/:a/:a",  // duplicate group name
        "https://example.com/(\\m)",  // invalid regular expression
        "https://example.com/{a",     // unclosed group
        "https://exa mple.com/",      // forbidden host code point
        "https://example.com:-8/",    // port that does not start with a number
        "(café)://example.com/",      // non-ASCII regular expression
        "https://[::1:/",             // unterminated IPv6 host
    };
    for (const char* text : invalid) {
        auto pattern = UrlPattern::create(text);
        ASSERT_FALSE(pattern.has_value()) << text;
        EXPECT_FALSE(pattern.error().empty()) << text;
    }
    UrlPatternInit init;
    init.base_url = "not a url";
    EXPECT_FALSE(UrlPattern::create(init).has_value());
}

TEST(UrlPattern, ReportsUnsupportedRegularExpressionsByName) {
    auto pattern = UrlPattern::create("https://example.com/:x((?<=a)b)");
    ASSERT_FALSE(pattern.has_value());
    EXPECT_NE(pattern.error().find("unsupported regular expression feature: lookbehind"), std::string::npos)
        << pattern.error();
}

TEST(UrlPattern, CopiesShareOneCompiledFormAcrossThreads) {
    const UrlPattern original = compile("https://*.example.com/:section/*");
    std::vector<UrlPattern> copies(4, original);
    const auto url = *support::url::Url::parse("https://www.example.com/news/today");
    const auto other = *support::url::Url::parse("https://www.example.org/news/today");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (const UrlPattern& copy : copies) {
        threads.emplace_back([&copy, &url, &other, &wrong] {
            for (int i = 0; i < 2000; ++i) {
                auto result = copy.exec(url);
                if (!result || result->pathname.groups[0].second != "news") ++wrong;
                if (copy.test(other)) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(&copies[0].hostname(), &original.hostname());  // the same compiled components
}

TEST(UrlPattern, MatchesLongInputsWithoutExhaustingTheStack) {
    const std::string long_path = "https://example.com/" + std::string(100000, 'a') + "/end";
    EXPECT_TRUE(compile("https://example.com/*").test(long_path));
    EXPECT_TRUE(compile("https://example.com/:first+").test(long_path));
    EXPECT_TRUE(compile("https://example.com/([a-z]+)/:last?").test(long_path));
    EXPECT_FALSE(compile("https://example.com/*+x").test(long_path));
}

}  // namespace
}  // namespace support::urlpattern
