// The client's own uses of URLs: reading the base URL from the environment, the error texts an external link
// can get, the edits that build the version interface's URL, and the installer's file name.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/url/url.h"

namespace {

using support::url::Url;

struct ParseCase {
    const char* input;
    const char* href;  // nullptr: the parse fails with `error`
    const char* error;
};

void expect_parse(const ParseCase& c) {
    SCOPED_TRACE(std::string("input: ") + c.input);
    auto url = Url::parse(c.input);
    if (!c.href) {
        ASSERT_FALSE(url) << "parsed as " << url->href();
        EXPECT_EQ(url.error(), c.error);
        return;
    }
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(), c.href);
    auto again = Url::parse(url->href());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->href(), url->href());
}

TEST(UrlClientUses, BaseUrlFromTheEnvironment) {
    const ParseCase cases[] = {
        {"https://www.kavo.example/?from=client", "https://www.kavo.example/?from=client", nullptr},
        // Blanks and control characters around the value are the parser's to drop; tabs and line breaks
        // inside are dropped too.
        {"  https://www.kavo.example/  ", "https://www.kavo.example/", nullptr},
        {"\t\n https://www.kavo.example/a\n\x01", "https://www.kavo.example/a", nullptr},
        {"https://www.ka\tvo.exa\nmple/", "https://www.kavo.example/", nullptr},
        // host:port without a scheme reads as a scheme named after the host, with an opaque path.
        {"localhost:8080", "localhost:8080", nullptr},
        {"kavo.example:8080", "kavo.example:8080", nullptr},
        // Without a colon, or beginning with a digit, there is no scheme.
        {"localhost", nullptr, "relative URL without a base"},
        {"127.0.0.1:9000", nullptr, "relative URL without a base"},
        {"9kavo:1", nullptr, "relative URL without a base"},
        {"", nullptr, "relative URL without a base"},
        {" \t ", nullptr, "relative URL without a base"},
        // A URL without a path is written with "/".
        {"http://127.0.0.1:9000", "http://127.0.0.1:9000/", nullptr},
        {"HTTPS://WWW.Kavo.Example:443", "https://www.kavo.example/", nullptr},
        {"https://www.kavo.example/a b?c d#e f", "https://www.kavo.example/a%20b?c%20d#e%20f", nullptr},
    };
    for (const auto& c : cases) expect_parse(c);

    auto local = Url::parse("localhost:8080");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->scheme(), "localhost");
    EXPECT_TRUE(local->has_opaque_path());
    EXPECT_FALSE(local->has_host());
    EXPECT_EQ(local->pathname(), "8080");
}

TEST(UrlClientUses, EveryFailureWithoutABaseIsOneOfEightTexts) {
    const ParseCase cases[] = {
        {"/api/client/version", nullptr, "relative URL without a base"},
        {"www.kavo.example", nullptr, "relative URL without a base"},
        {"//www.kavo.example/", nullptr, "relative URL without a base"},
        {"http://", nullptr, "empty host"},
        {"https://user:pass@/", nullptr, "empty host"},
        {"http://:80/", nullptr, "empty host"},
        {"https://h.example:65536/", nullptr, "invalid port number"},
        {"https://h.example:8o/", nullptr, "invalid port number"},
        {"sc://h:99999999999999999999/", nullptr, "invalid port number"},
        {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
        {"http://0x100000000/", nullptr, "invalid IPv4 address"},
        {"http://1.2.3.4.5/", nullptr, "invalid IPv4 address"},
        {"http://[::1/", nullptr, "invalid IPv6 address"},
        {"http://[1:2:3]/", nullptr, "invalid IPv6 address"},
        {"sc://[::g]/", nullptr, "invalid IPv6 address"},
        {"http://a b/", nullptr, "invalid domain character"},
        {"http://a%3Cb/", nullptr, "invalid domain character"},
        {"http://exa%mple/", nullptr, "invalid domain character"},
        {"sc://a^b/", nullptr, "invalid domain character"},
        {"http://xn--a.\u00df/", nullptr, "invalid international domain name"},
        {"https://\u200d.example/", nullptr, "invalid international domain name"},
        {"http://%ef%b7%90/", nullptr, "invalid international domain name"},
    };
    for (const auto& c : cases) expect_parse(c);
}

TEST(UrlClientUses, InputOver4GBFailsWithItsText) {
    // A sparse mapping: the bytes are never touched when the size check comes first.
    const size_t size = (size_t(1) << 32) + 16;
    void* memory =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GB of address space";
    std::memcpy(memory, "https://a/", 10);
    auto url = Url::parse(std::string_view(static_cast<const char*>(memory), size));
    munmap(memory, size);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), "URLs more than 4 GB are not supported");
}

// The version interface's URL: path replaced, query and fragment removed, two form-encoded pairs appended.
std::string version_url(const char* base) {
    auto url = Url::parse(base);
    EXPECT_TRUE(url) << base;
    if (!url) return {};
    url->set_path("/api/client/version");
    url->clear_query();
    url->remove_fragment();
    url->append_query_pair("version", "0.2.0");
    url->append_query_pair("platform", "macos");
    auto again = Url::parse(url->href());
    EXPECT_TRUE(again && again->href() == url->href()) << url->href() << " does not read back the same";
    return url->href();
}

TEST(UrlClientUses, VersionUrlFromTheBaseUrl) {
    const struct {
        const char* base;
        const char* expected;
    } cases[] = {
        {"https://www.kavo.example/?from=client",
         "https://www.kavo.example/api/client/version?version=0.2.0&platform=macos"},
        {"http://127.0.0.1:9000", "http://127.0.0.1:9000/api/client/version?version=0.2.0&platform=macos"},
        {"https://user:pa%20ss@h.example:8443/a/b/c/?x=1&y#frag",
         "https://user:pa%20ss@h.example:8443/api/client/version?version=0.2.0&platform=macos"},
        {"https://h.example/deep/path?#",
         "https://h.example/api/client/version?version=0.2.0&platform=macos"},
        {"file:///C:/dir/file?q#f", "file:///api/client/version?version=0.2.0&platform=macos"},
        {"sc://host/a?b#c", "sc://host/api/client/version?version=0.2.0&platform=macos"},
        {"sc:/a/b", "sc:/api/client/version?version=0.2.0&platform=macos"},
        // Opaque paths take the new path whole, its leading "/" escaped.
        {"mailto:x", "mailto:%2Fapi/client/version?version=0.2.0&platform=macos"},
        {"about:blank", "about:%2Fapi/client/version?version=0.2.0&platform=macos"},
        {"localhost:8080?q#f", "localhost:%2Fapi/client/version?version=0.2.0&platform=macos"},
    };
    for (const auto& c : cases) EXPECT_EQ(version_url(c.base), c.expected) << "base " << c.base;
}

TEST(UrlClientUses, SetPathFollowsThePathRulesOfTheScheme) {
    const struct {
        const char* url;
        const char* path;
        const char* href;
    } cases[] = {
        {"https://h/old/path?q#f", "/a b/c?d#e", "https://h/a%20b/c%3Fd%23e?q#f"},
        {"https://h/old", "no/slash", "https://h/no/slash"},
        {"https://h/old", "\\back\\slash", "https://h/back/slash"},
        {"https://h/old", "", "https://h/"},
        {"https://h/old", "/a/./b/../c", "https://h/a/c"},
        {"sc://h/old", "", "sc://h"},
        {"sc://h/old", "\\x", "sc://h/\\x"},
        // A path of a URL without a host that begins with an empty segment keeps apart from a host.
        {"sc:/old", "//x", "sc:/.//x"},
        {"mailto:someone", "", "mailto:"},
        {"mailto:someone", "a?b#c ", "mailto:a%3Fb%23c%20"},
        {"mailto:someone?q", "/x y", "mailto:%2Fx y?q"},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        url->set_path(c.path);
        EXPECT_EQ(url->href(), c.href) << c.url << " with path " << c.path;
        auto again = Url::parse(url->href());
        ASSERT_TRUE(again) << url->href();
        EXPECT_EQ(again->href(), url->href());
    }
    auto url = Url::parse("sc:/old");
    ASSERT_TRUE(url);
    url->set_path("//x");
    EXPECT_EQ(url->pathname(), "//x");
    EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"", "x"}));
}

TEST(UrlClientUses, QueryAndFragmentEdits) {
    auto url = Url::parse("https://h/p?x=1#frag");
    ASSERT_TRUE(url);
    url->append_query_pair("a b", "c&d=\u00e9~*");
    EXPECT_EQ(url->href(), "https://h/p?x=1&a+b=c%26d%3D%C3%A9%7E*#frag");
    url->clear_query();
    EXPECT_EQ(url->href(), "https://h/p#frag");
    EXPECT_FALSE(url->query());
    url->remove_fragment();
    EXPECT_EQ(url->href(), "https://h/p");
    EXPECT_FALSE(url->fragment());

    // Empty query and fragment leave no "?" or "#" behind.
    auto empty = Url::parse("https://h/p?#");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->query(), "");
    EXPECT_EQ(empty->fragment(), "");
    EXPECT_EQ(empty->search(), "");
    empty->clear_query();
    empty->remove_fragment();
    EXPECT_EQ(empty->href(), "https://h/p");

    // An empty query takes the first pair without "&".
    auto open = Url::parse("https://h/?");
    ASSERT_TRUE(open);
    open->append_query_pair("k", "");
    EXPECT_EQ(open->href(), "https://h/?k=");

    // Edits on a URL with an opaque path keep it readable the same way.
    auto mail = Url::parse("mailto:a@b.example#x");
    ASSERT_TRUE(mail);
    mail->append_query_pair("subject", "hi there");
    EXPECT_EQ(mail->href(), "mailto:a@b.example?subject=hi+there#x");
    mail->clear_query();
    mail->remove_fragment();
    EXPECT_EQ(mail->href(), "mailto:a@b.example");
}

TEST(UrlClientUses, WithoutCredentials) {
    const struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"https://u:p@h.example:8443/x?y#z", "https://h.example:8443/x?y#z"},
        {"https://u@h.example/", "https://h.example/"},
        {"https://:p@h.example/", "https://h.example/"},
        {"https://h.example/a@b", "https://h.example/a@b"},
        {"mailto:u@h.example", "mailto:u@h.example"},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(url->without_credentials(), c.expected);
    }
}

TEST(UrlClientUses, LastPathSegmentAsTheUrlSpellsIt) {
    const struct {
        const char* url;
        const char* last;
    } cases[] = {
        {"https://h/releases/app-2.1.0.dmg?x=1#top", "app-2.1.0.dmg"},
        {"https://h/dl/%E5%AE%89%E8%A3%85.dmg", "%E5%AE%89%E8%A3%85.dmg"},
        {"https://h/dl/\u5b89\u88c5.dmg", "%E5%AE%89%E8%A3%85.dmg"},
        {"https://h/dl/new app.dmg", "new%20app.dmg"},
        {"https://h/dl/", ""},
        {"https://h", ""},
        {"https://h/latest", "latest"},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        const auto segments = url->path_segments();
        ASSERT_FALSE(segments.empty()) << c.url;
        EXPECT_EQ(segments.back(), c.last) << c.url;
        const std::string path = url->pathname();
        EXPECT_EQ(path.substr(path.rfind('/') + 1), c.last);
    }
    auto opaque = Url::parse("mailto:x/y");
    ASSERT_TRUE(opaque);
    EXPECT_TRUE(opaque->path_segments().empty());
}

TEST(UrlClientUses, PartsOfAParsedUrl) {
    auto url = Url::parse("HTTPS://u:p@[::1]:8443/a/b?q=1#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->protocol(), "https:");
    EXPECT_EQ(url->username(), "u");
    EXPECT_EQ(url->password(), "p");
    EXPECT_EQ(url->host(), "[::1]:8443");
    EXPECT_EQ(url->hostname(), "[::1]");
    EXPECT_EQ(url->port(), "8443");
    EXPECT_EQ(url->port_number(), 8443);
    EXPECT_EQ(url->port_or_known_default(), 8443);
    EXPECT_EQ(url->pathname(), "/a/b");
    EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(url->search(), "?q=1");
    EXPECT_EQ(url->query(), "q=1");
    EXPECT_EQ(url->hash(), "#f");
    EXPECT_EQ(url->fragment(), "f");
    EXPECT_EQ(url->origin(), "https://[::1]:8443");
    EXPECT_TRUE(url->is_special());
    EXPECT_TRUE(url->has_host());

    auto plain = Url::parse("https://h.example/");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->port(), "");
    EXPECT_EQ(plain->port_number(), std::nullopt);
    EXPECT_EQ(plain->port_or_known_default(), 443);
    EXPECT_EQ(plain->query(), std::nullopt);

    auto about = Url::parse("about:blank");
    ASSERT_TRUE(about);
    EXPECT_EQ(about->origin(), "null");
    EXPECT_EQ(about->port_or_known_default(), std::nullopt);
    EXPECT_FALSE(about->has_host());
    EXPECT_TRUE(about->has_opaque_path());
}

TEST(UrlClientUses, RelativeReferencesAgainstABase) {
    auto base = Url::parse("https://h.example/dir/page?q#f");
    ASSERT_TRUE(base);
    const struct {
        const char* input;
        const char* href;
    } cases[] = {
        {"other", "https://h.example/dir/other"}, {"../up", "https://h.example/up"},
        {"/root", "https://h.example/root"},      {"//other.example/x", "https://other.example/x"},
        {"?n", "https://h.example/dir/page?n"},   {"#g", "https://h.example/dir/page?q#g"},
        {"", "https://h.example/dir/page?q"},     {"http://x.example", "http://x.example/"},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.input, &*base);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->href(), c.href) << c.input;
    }
    auto opaque_base = Url::parse("mailto:x");
    ASSERT_TRUE(opaque_base);
    auto refused = Url::parse("y", &*opaque_base);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "relative URL with a cannot-be-a-base base");
    // An empty Url is no base at all.
    const Url empty;
    auto no_base = Url::parse("y", &empty);
    ASSERT_FALSE(no_base);
    EXPECT_EQ(no_base.error(), "relative URL without a base");
    auto fragment_only = Url::parse("#z", &*opaque_base);
    ASSERT_TRUE(fragment_only);
    EXPECT_EQ(fragment_only->href(), "mailto:x#z");
}

// URL Pattern canonicalisation runs the parser from a given state on a dummy URL.
TEST(UrlClientUses, StateOverrideOnADummyUrl) {
    using support::url::ParserState;
    auto path_url = Url::parse("fake://dummy.test");
    ASSERT_TRUE(path_url);
    ASSERT_TRUE(basic_parse("/a b/../c?d", nullptr, *path_url, ParserState::PathStart));
    EXPECT_EQ(path_url->pathname(), "/c%3Fd");

    auto host_url = Url::parse("https://dummy.test");
    ASSERT_TRUE(host_url);
    ASSERT_TRUE(basic_parse("EXAMPLE.com", nullptr, *host_url, ParserState::Hostname));
    EXPECT_EQ(host_url->hostname(), "example.com");
    EXPECT_FALSE(basic_parse("a:b", nullptr, *host_url, ParserState::Hostname));
    EXPECT_FALSE(basic_parse("a b", nullptr, *host_url, ParserState::Hostname));

    auto port_url = Url::parse("https://dummy.test");
    ASSERT_TRUE(port_url);
    ASSERT_TRUE(basic_parse("8080", nullptr, *port_url, ParserState::Port));
    EXPECT_EQ(port_url->port(), "8080");
    ASSERT_TRUE(basic_parse("443", nullptr, *port_url, ParserState::Port));
    EXPECT_EQ(port_url->port(), "");
    auto bad_port = basic_parse("x", nullptr, *port_url, ParserState::Port);
    ASSERT_FALSE(bad_port);
    EXPECT_EQ(bad_port.error(), "invalid port number");

    Url fresh;
    ASSERT_TRUE(basic_parse("HTTP://x", nullptr, fresh, std::nullopt));
    EXPECT_EQ(fresh.href(), "http://x/");
    EXPECT_FALSE(basic_parse("1http://x", nullptr, fresh, std::nullopt));
    EXPECT_EQ(fresh.href(), "http://x/");
}

TEST(UrlClientUses, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
    auto url = Url::parse(std::string("https://h/a\xff\xc3(b?\xe2\x82#\xf0", 20));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "https://h/a%EF%BF%BD%EF%BF%BD(b?%EF%BF%BD#%EF%BF%BD");
    EXPECT_FALSE(Url::parse(std::string("https://a\xff.example/")));
}

}  // namespace
