/*
 * Turns each part of a URL pattern into its canonical text by letting the URL parser read it. Most
 * functions copy a fixed prototype URL, run basic_parse from their component's state, and read
 * that component back; username and password are only percent-encoded and IPv6 host names only
 * checked and lower-cased. Empty input gives empty output, and a parser failure becomes a message
 * naming component and value.
 */
#include "support/urlpattern/canonicalize.h"

#include "support/url/percent_encode.h"
#include "support/url/scheme.h"
#include "support/url/url.h"

namespace support::urlpattern {
namespace {

using support::url::ParserState;
using support::url::Url;

// Each canonicalisation runs the URL parser, from the state of the component, on a throwaway URL of the
// right kind.
enum class Dummy { Special, NonSpecial, OpaquePath, EmptyQuery, EmptyFragment };

Url prototype(Dummy kind) {
    // Parsed once; the texts are fixed and valid.
    static const Url special = *Url::parse("https://dummy.test");
    static const Url non_special = *Url::parse("x-dummy://dummy.test");
    static const Url opaque_path = *Url::parse("x-dummy:");
    static const Url empty_query = *Url::parse("x-dummy://dummy.test?");
    static const Url empty_fragment = *Url::parse("x-dummy://dummy.test#");
    // Returns a copy, since basic_parse edits the URL it gets and the statics must stay as parsed.
    switch (kind) {
        case Dummy::Special:
            return special;
        case Dummy::OpaquePath:
            return opaque_path;
        case Dummy::EmptyQuery:
            return empty_query;
        case Dummy::EmptyFragment:
            return empty_fragment;
        case Dummy::NonSpecial:
            break;
    }
    return non_special;
}

support::Result<std::string> failure(std::string_view component, std::string_view value,
                                     const std::string& why) {
    // Component "port", value "x" and why "invalid port number" give: invalid port "x": invalid
    // port number.
    return fail("invalid " + std::string(component) + " \"" + std::string(value) + "\": " + why);
}

}  // namespace

bool is_special_scheme(std::string_view scheme) { return support::url::is_special_scheme(scheme); }

bool is_default_port(std::string_view scheme, std::string_view port) {
    const auto default_port = support::url::default_port(scheme);
    // Compares decimal text: ("https", "443") is true, while "0443", an empty port or a scheme
    // without a default gives false.
    return default_port && !port.empty() && port == std::to_string(*default_port);
}

support::Result<std::string> canonicalize_protocol(std::string_view value) {
    if (value.empty()) return std::string();
    // The value is read as the scheme of a whole URL; the result is that scheme without its ':'.
    auto url = Url::parse(std::string(value) + "://dummy.test");
    if (!url) return failure("protocol", value, url.error());
    return url->scheme();
}

support::Result<std::string> canonicalize_username(std::string_view value) {
    // Userinfo is only percent-encoded, so these two never fail.
    return support::url::percent_encode_after_encoding(value, support::url::PercentEncodeSet::Userinfo);
}

support::Result<std::string> canonicalize_password(std::string_view value) {
    return support::url::percent_encode_after_encoding(value, support::url::PercentEncodeSet::Userinfo);
}

support::Result<std::string> canonicalize_hostname(std::string_view value) {
    if (value.empty()) return std::string();
    // Host names are read as those of special URLs (domain names, IDNA, IPv4 numbers): that is what the
    // patterns are written for and what a host looks like in the URLs matched against them.
    Url url = prototype(Dummy::Special);
    // On failure the edited copy is discarded, so a partly changed host never comes out.
    auto status = support::url::basic_parse(value, nullptr, url, ParserState::Hostname);
    if (!status) return failure("hostname", value, status.error());
    return url.hostname();
}

support::Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    // Only the characters are checked; A to F become a to f, so "[::ABC]" gives "[::abc]".
    for (char c : value) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '[' && c != ']' && c != ':') {
            return failure("IPv6 hostname", value, "only hexadecimal digits, '[', ']' and ':' are allowed");
        }
        result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    return result;
}

support::Result<std::string> canonicalize_port(std::string_view value,
                                               std::optional<std::string_view> protocol) {
    if (value.empty()) return std::string();
    Url url = prototype(Dummy::NonSpecial);
    // A special protocol lends its scheme so the port is read as in a URL of that scheme; if that
    // URL cannot be built the non-special prototype stays.
    if (protocol && is_special_scheme(*protocol)) {
        auto with_scheme = Url::parse(std::string(*protocol) + "://dummy.test");
        if (with_scheme) url = std::move(*with_scheme);
    }
    auto status = support::url::basic_parse(value, nullptr, url, ParserState::Port);
    if (!status) return failure("port", value, status.error());
    return url.port();
}

support::Result<std::string> canonicalize_pathname(std::string_view value) {
    if (value.empty()) return std::string();
    // The parser puts a "/" before a path that lacks one and reads a leading "." or ".." as a dot segment;
    // a piece of a path must keep its start as written, so it goes behind "/-" that is taken off again.
    const bool leading_slash = value.front() == '/';
    // "a/b" is parsed as "/-a/b" and given back as "a/b"; "../x" stays "../x" because "-.." is no
    // dot segment.
    std::string modified = leading_slash ? std::string() : std::string("/-");
    modified += value;
    Url url = prototype(Dummy::NonSpecial);
    auto status = support::url::basic_parse(modified, nullptr, url, ParserState::PathStart);
    if (!status) return failure("pathname", value, status.error());
    std::string result = url.pathname();
    if (!leading_slash) result.erase(0, 2);
    return result;
}

support::Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
    if (value.empty()) return std::string();
    // The prototype starts with an empty opaque path, so the result holds only what the parser
    // made of value.
    Url url = prototype(Dummy::OpaquePath);
    auto status = support::url::basic_parse(value, nullptr, url, ParserState::OpaquePath);
    if (!status) return failure("pathname", value, status.error());
    return url.pathname();
}

support::Result<std::string> canonicalize_search(std::string_view value) {
    if (value.empty()) return std::string();
    // The prototype already has an empty query for the query state to fill; the result comes back
    // without '?'.
    Url url = prototype(Dummy::EmptyQuery);
    auto status = support::url::basic_parse(value, nullptr, url, ParserState::Query);
    if (!status) return failure("search", value, status.error());
    return url.query().value_or(std::string());
}

support::Result<std::string> canonicalize_hash(std::string_view value) {
    if (value.empty()) return std::string();
    // Likewise for the fragment, read back without '#'.
    Url url = prototype(Dummy::EmptyFragment);
    auto status = support::url::basic_parse(value, nullptr, url, ParserState::Fragment);
    if (!status) return failure("hash", value, status.error());
    return url.fragment().value_or(std::string());
}

}  // namespace support::urlpattern
