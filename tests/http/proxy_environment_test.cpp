#include "support/http/proxy_environment.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace support::http {
namespace {

// all_direct defaults to false, so only the no_proxy star case has to spell it out; name becomes
// the generated test name.
struct ProxyCase {
    const char* name;
    std::map<std::string, std::string> environment;
    std::optional<std::string> http, https, any;
    std::vector<std::string> direct_hosts;
    bool all_direct = false;
};

class ProxyVariables : public testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyVariables, AreReadAsCommandLineClientsReadThem) {
    const ProxyCase& c = GetParam();
    // The lookup reads only the case's map, never the real process environment, so results do not
    // depend on the machine; a name the map lacks yields nullopt.
    auto settings = proxy_settings_from([&](const char* name) -> std::optional<std::string> {
        auto it = c.environment.find(name);
        if (it == c.environment.end()) return std::nullopt;
        return it->second;
    });
    // Checking every field means each case also proves that nothing it does not mention was set.
    EXPECT_EQ(settings.http, c.http);
    EXPECT_EQ(settings.https, c.https);
    EXPECT_EQ(settings.any, c.any);
    EXPECT_EQ(settings.direct_hosts, c.direct_hosts);
    EXPECT_EQ(settings.all_direct, c.all_direct);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, ProxyVariables,
    testing::Values(
        ProxyCase{"none", {}, {}, {}, {}, {}},
        ProxyCase{
            "lower_case_names",
            {{"http_proxy", "http://p:1"}, {"https_proxy", "http://s:2"}, {"all_proxy", "socks5://a:3"}},
            "http://p:1",
            "http://s:2",
            "socks5://a:3",
            {}},
        // An upper-case HTTP_PROXY can come from a request header in a CGI environment: never used.
        ProxyCase{"upper_case_http_proxy_ignored", {{"HTTP_PROXY", "http://evil:1"}}, {}, {}, {}, {}},
        ProxyCase{"upper_case_others",
                  {{"HTTPS_PROXY", "http://s:2"}, {"ALL_PROXY", "http://a:3"}, {"NO_PROXY", "internal"}},
                  {},
                  "http://s:2",
                  "http://a:3",
                  {"internal"}},
        ProxyCase{"lower_case_wins",
                  {{"https_proxy", "http://low:1"}, {"HTTPS_PROXY", "http://up:2"}},
                  {},
                  "http://low:1",
                  {},
                  {}},
        ProxyCase{
            "scheme_added", {{"http_proxy", "proxy.example:3128"}}, "http://proxy.example:3128", {}, {}, {}},
        ProxyCase{"no_proxy_list",
                  {{"no_proxy", " localhost, .example.com,,10.0.0.0/8 ,host:8080 "}},
                  {},
                  {},
                  {},
                  {"localhost", ".example.com", "10.0.0.0/8", "host:8080"}},
        ProxyCase{"no_proxy_star",
                  {{"http_proxy", "http://p:1"}, {"no_proxy", "*"}},
                  "http://p:1",
                  {},
                  {},
                  {"*"},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace support::http
