// Proxies named by the standard environment variables, read the way curl and most command-line clients
// read them:
// - http_proxy (lower case only: a CGI program's environment can carry an HTTP_PROXY that came from a
//   request header) for http URLs;
// - https_proxy or HTTPS_PROXY for https URLs;
// - all_proxy or ALL_PROXY for any URL that the two above leave without a proxy;
// - no_proxy or NO_PROXY: comma-separated host names (a name also covers its subdomains, with or without
//   a leading "." or "*."), addresses, address ranges ("10.0.0.0/8") and "host:port" entries that are
//   reached directly; "*" alone reaches every host directly.
// A proxy written without a scheme ("proxy.example:3128") is an HTTP proxy.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace support::http {

struct ProxySettings {
    std::optional<std::string> http;   // for http URLs
    std::optional<std::string> https;  // for https URLs
    std::optional<std::string> any;    // for every URL without one of its own
    std::vector<std::string> direct_hosts;
    bool all_direct = false;  // no_proxy is "*"
};

// Reads the variables of the process environment.
ProxySettings proxy_settings_from_environment();

// Reads the same variables through `lookup` (a name to its value, or none when unset or empty).
template <typename Lookup>
ProxySettings proxy_settings_from(Lookup lookup);

// "host:3128" -> "http://host:3128"; a text with a scheme stays as it is.
std::string proxy_url_with_scheme(std::string text);

// Splits a no_proxy value into its entries, without blanks and empty entries.
std::vector<std::string> split_no_proxy(const std::string& value);

template <typename Lookup>
ProxySettings proxy_settings_from(Lookup lookup) {
    auto first = [&](const char* lower, const char* upper) -> std::optional<std::string> {
        if (auto value = lookup(lower)) return value;
        if (upper != nullptr) return lookup(upper);
        return std::nullopt;
    };
    ProxySettings settings;
    if (auto value = first("http_proxy", nullptr)) settings.http = proxy_url_with_scheme(*value);
    if (auto value = first("https_proxy", "HTTPS_PROXY")) settings.https = proxy_url_with_scheme(*value);
    if (auto value = first("all_proxy", "ALL_PROXY")) settings.any = proxy_url_with_scheme(*value);
    if (auto value = first("no_proxy", "NO_PROXY")) {
        settings.direct_hosts = split_no_proxy(*value);
        settings.all_direct = settings.direct_hosts.size() == 1 && settings.direct_hosts[0] == "*";
    }
    return settings;
}

}  // namespace support::http
