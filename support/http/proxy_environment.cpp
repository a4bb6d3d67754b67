/*
 * Fills ProxySettings from the process environment through the header's template, which uses the
 * two helpers here to give a proxy a default scheme and to split no_proxy into entries.
 */
#include "support/http/proxy_environment.h"

#include <cstdlib>
#include <string_view>

namespace support::http {

std::string proxy_url_with_scheme(std::string text) {
    if (text.find("://") == std::string::npos) text.insert(0, "http://");
    return text;
}

std::vector<std::string> split_no_proxy(const std::string& value) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    // The `<=` lets the text after the last comma be read. For "a,b," the loop also runs at start
    // 4, finds an empty entry and drops it, then ends at start 5.
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string_view entry(value.data() + start, comma - start);
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
        if (!entry.empty()) entries.emplace_back(entry);
        start = comma + 1;
    }
    return entries;
}

ProxySettings proxy_settings_from_environment() {
    return proxy_settings_from([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        // An empty variable counts as unset, so the lookup moves on to the upper-case name.
        if (value == nullptr || *value == '\0') return std::nullopt;
        return std::string(value);
    });
}

}  // namespace support::http
