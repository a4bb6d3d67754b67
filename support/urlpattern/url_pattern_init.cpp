#include "support/urlpattern/url_pattern_init.h"

#include "support/url/url.h"
#include "support/urlpattern/canonicalize.h"
#include "support/urlpattern/pattern_string.h"

namespace support::urlpattern {
namespace {

std::string process_base_url_string(std::string_view input, InitType type) {
    if (type != InitType::Pattern) return std::string(input);
    return escape_pattern_string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
    if (input.empty()) return false;
    if (input[0] == '/') return true;
    if (type == InitType::Url) return false;
    if (input.size() < 2) return false;
    return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Applies `canonicalize` for Url, passes the value through for Pattern.
template <class F>
support::Result<std::string> process(std::string_view value, InitType type, F canonicalize) {
    if (type == InitType::Pattern) return std::string(value);
    return canonicalize(value);
}

std::string_view strip_one(std::string_view value, char c, bool leading) {
    if (leading && !value.empty() && value.front() == c) value.remove_prefix(1);
    if (!leading && !value.empty() && value.back() == c) value.remove_suffix(1);
    return value;
}

}  // namespace

support::Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
    UrlPatternInit result;
    if (type == InitType::Url) {
        for (auto* part : {&result.protocol, &result.username, &result.password, &result.hostname,
                           &result.port, &result.pathname, &result.search, &result.hash}) {
            *part = std::string();
        }
    }

    std::optional<support::url::Url> base_url;
    if (init.base_url) {
        auto parsed = support::url::Url::parse(*init.base_url);
        if (!parsed) return fail("invalid base URL \"" + *init.base_url + "\": " + parsed.error());
        base_url = std::move(*parsed);
        const support::url::Url& base = *base_url;
        // A part is taken from the base only when the init gives no part that comes before it: a given
        // hostname, for one, makes the base's path meaningless.
        if (!init.protocol) result.protocol = process_base_url_string(base.scheme(), type);
        if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port && !init.username) {
            result.username = process_base_url_string(base.username(), type);
        }
        if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port && !init.username &&
            !init.password) {
            result.password = process_base_url_string(base.password(), type);
        }
        if (!init.protocol && !init.hostname) {
            result.hostname = process_base_url_string(base.hostname(), type);
        }
        if (!init.protocol && !init.hostname && !init.port) result.port = base.port();
        if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
            result.pathname = process_base_url_string(base.pathname(), type);
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
            result.search = process_base_url_string(base.query().value_or(std::string()), type);
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash) {
            result.hash = process_base_url_string(base.fragment().value_or(std::string()), type);
        }
    }

    if (init.protocol) {
        auto value = process(strip_one(*init.protocol, ':', false), type, canonicalize_protocol);
        if (!value) return fail(std::move(value).error());
        result.protocol = std::move(*value);
    }
    if (init.username) {
        auto value = process(*init.username, type, canonicalize_username);
        if (!value) return fail(std::move(value).error());
        result.username = std::move(*value);
    }
    if (init.password) {
        auto value = process(*init.password, type, canonicalize_password);
        if (!value) return fail(std::move(value).error());
        result.password = std::move(*value);
    }
    if (init.hostname) {
        auto value = process(*init.hostname, type, canonicalize_hostname);
        if (!value) return fail(std::move(value).error());
        result.hostname = std::move(*value);
    }
    if (init.port) {
        const std::string protocol = result.protocol.value_or(std::string());
        auto value = process(*init.port, type,
                             [&](std::string_view port) { return canonicalize_port(port, protocol); });
        if (!value) return fail(std::move(value).error());
        result.port = std::move(*value);
    }
    if (init.pathname) {
        std::string pathname = *init.pathname;
        // A relative path is resolved against the base URL's path, as a URL parser would.
        if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
            const std::string base_path = process_base_url_string(base_url->pathname(), type);
            const size_t slash = base_path.rfind('/');
            if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
        }
        const std::string protocol = result.protocol.value_or(std::string());
        auto value = process(pathname, type, [&](std::string_view path) {
            if (protocol.empty() || is_special_scheme(protocol)) return canonicalize_pathname(path);
            return canonicalize_opaque_pathname(path);
        });
        if (!value) return fail(std::move(value).error());
        result.pathname = std::move(*value);
    }
    if (init.search) {
        auto value = process(strip_one(*init.search, '?', true), type, canonicalize_search);
        if (!value) return fail(std::move(value).error());
        result.search = std::move(*value);
    }
    if (init.hash) {
        auto value = process(strip_one(*init.hash, '#', true), type, canonicalize_hash);
        if (!value) return fail(std::move(value).error());
        result.hash = std::move(*value);
    }
    return result;
}

}  // namespace support::urlpattern
