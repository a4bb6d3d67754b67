// The host helpers that URL Pattern canonicalisation calls directly.
#include "support/url/host.h"

#include <gtest/gtest.h>

namespace {

using namespace support::url;

TEST(UrlHost, ParsesEachKindOfHost) {
    const struct {
        const char* input;
        bool opaque;
        HostKind kind;
        const char* serialized;  // nullptr: failure with `error`
        const char* error;
    } cases[] = {
        {"Example.COM", false, HostKind::Domain, "example.com", nullptr},
        {"B\u00fccher.de", false, HostKind::Domain, "xn--bcher-kva.de", nullptr},
        {"%42%C3%BCcher.de", false, HostKind::Domain, "xn--bcher-kva.de", nullptr},
        {"xn--a", false, HostKind::Domain, "xn--a", nullptr},
        {"0x7f.1", false, HostKind::IPv4, "127.0.0.1", nullptr},
        {"0177.0.0.1", false, HostKind::IPv4, "127.0.0.1", nullptr},
        {"2130706433", false, HostKind::IPv4, "127.0.0.1", nullptr},
        {"1.2.3.4.", false, HostKind::IPv4, "1.2.3.4", nullptr},
        {"0x", false, HostKind::IPv4, "0.0.0.0", nullptr},
        {"1.2.3.09", false, HostKind::Domain, nullptr, "invalid IPv4 address"},
        {"4294967296", false, HostKind::Domain, nullptr, "invalid IPv4 address"},
        {"[1:0:0:2:0:0:0:3]", false, HostKind::IPv6, "[1:0:0:2::3]", nullptr},
        {"[0:0:1:0:0:1:0:0]", false, HostKind::IPv6, "[::1:0:0:1:0:0]", nullptr},
        {"[::ffff:1.2.3.4]", false, HostKind::IPv6, "[::ffff:102:304]", nullptr},
        {"[1:2:3:4:5:6:7:8]", true, HostKind::IPv6, "[1:2:3:4:5:6:7:8]", nullptr},
        {"[::1.2.3]", false, HostKind::IPv6, nullptr, "invalid IPv6 address"},
        {"[1::2::3]", false, HostKind::IPv6, nullptr, "invalid IPv6 address"},
        {"[::1", false, HostKind::IPv6, nullptr, "invalid IPv6 address"},
        {"Host%2F\u00e9", true, HostKind::Opaque, "Host%2F%C3%A9", nullptr},
        {"", true, HostKind::Empty, "", nullptr},
        {"a|b", true, HostKind::Opaque, nullptr, "invalid domain character"},
        {"a%7Cb", false, HostKind::Domain, nullptr, "invalid domain character"},
        {"", false, HostKind::Domain, nullptr, "empty host"},
        {"\u00ad", false, HostKind::Domain, nullptr, "empty host"},
        {"\u064aa", false, HostKind::Domain, nullptr, "invalid international domain name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto host = parse_host(c.input, c.opaque);
        if (!c.serialized) {
            ASSERT_FALSE(host) << host->serialized;
            EXPECT_EQ(host.error(), c.error);
            continue;
        }
        ASSERT_TRUE(host) << host.error();
        EXPECT_EQ(host->kind, c.kind);
        EXPECT_EQ(host->serialized, c.serialized);
    }
}

TEST(UrlHost, EndsInANumber) {
    EXPECT_TRUE(ends_in_a_number("a.1"));
    EXPECT_TRUE(ends_in_a_number("a.0x1f."));
    EXPECT_TRUE(ends_in_a_number("a.09"));  // digits only, even if not a valid octal number
    EXPECT_FALSE(ends_in_a_number("1.a"));
    EXPECT_FALSE(ends_in_a_number("a.0xg"));
    EXPECT_FALSE(ends_in_a_number("."));
    EXPECT_FALSE(ends_in_a_number("a.."));
}

TEST(UrlHost, ForbiddenCodePoints) {
    for (char32_t c :
         {U'\0', U'\t', U' ', U'#', U'/', U':', U'<', U'>', U'?', U'@', U'[', U'\\', U']', U'^', U'|'}) {
        EXPECT_TRUE(is_forbidden_host_code_point(c)) << unsigned(c);
        EXPECT_TRUE(is_forbidden_domain_code_point(c)) << unsigned(c);
    }
    for (char32_t c : {U'%', U'\x01', U'\x1f', U'\x7f'}) {
        EXPECT_FALSE(is_forbidden_host_code_point(c)) << unsigned(c);
        EXPECT_TRUE(is_forbidden_domain_code_point(c)) << unsigned(c);
    }
    for (char32_t c : {U'a', U'-', U'.', U'_', U'~', U'!', U'\u00e9'}) {
        EXPECT_FALSE(is_forbidden_domain_code_point(c)) << unsigned(c);
    }
}

TEST(UrlHost, Ipv6SerialisationCompressesTheFirstLongestZeroRun) {
    EXPECT_EQ(serialize_ipv6({0, 0, 0, 0, 0, 0, 0, 0}), "::");
    EXPECT_EQ(serialize_ipv6({0, 0, 0, 0, 0, 0, 0, 1}), "::1");
    EXPECT_EQ(serialize_ipv6({1, 0, 0, 0, 0, 0, 0, 0}), "1::");
    EXPECT_EQ(serialize_ipv6({1, 0, 2, 0, 3, 0, 4, 0}), "1:0:2:0:3:0:4:0");
    EXPECT_EQ(serialize_ipv6({1, 0, 0, 2, 0, 0, 3, 0xabcd}), "1::2:0:0:3:abcd");
    EXPECT_EQ(serialize_ipv6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0x10}), "2001:db8::10");
}

}  // namespace
