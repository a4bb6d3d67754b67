/*
 * Turns URL text into a RequestTarget, resolves a redirect's Location and compares origins, all
 * through the WHATWG parser in support::url. Only http and https URLs with a non-empty host are
 * accepted.
 */
#include "support/http/request_target.h"

#include "support/http/error_text.h"
#include "support/url/percent_encode.h"
#include "support/url/url.h"

namespace support::http {
support::Result<RequestTarget> read_request_target(std::string_view url_text) {
    auto parsed = support::url::Url::parse(url_text);
    if (!parsed) return support::fail(std::string(kBuilderError));
    const support::url::Url& url = *parsed;

    RequestTarget target;
    // Made before the scheme check, so a builder error for a URL such as an ftp one still shows
    // it; the fragment stays in this URL.
    target.display_url = url.without_credentials();
    const std::string scheme = url.scheme();
    if ((scheme != "http" && scheme != "https") || !url.has_host() || url.hostname().empty()) {
        return support::fail(error_for_url(kBuilderError, target.display_url));
    }
    // Works on a copy, so the fragment is removed only from the URL sent on the wire.
    support::url::Url on_the_wire = url;
    on_the_wire.remove_fragment();
    target.transfer_url = on_the_wire.without_credentials();

    const std::string username = url.username();
    const std::string password = url.password();
    if (!username.empty() || !password.empty()) {
        target.credentials =
            Credentials{support::url::percent_decode(username), support::url::percent_decode(password)};
    }
    return target;
}

std::optional<std::string> redirect_url(std::string_view current, std::string_view location) {
    auto base = support::url::Url::parse(current);
    if (!base) return std::nullopt;
    auto next = support::url::Url::parse(location, &*base);
    if (!next) return std::nullopt;
    const std::string scheme = next->scheme();
    if ((scheme != "http" && scheme != "https") || !next->has_host() || next->hostname().empty()) {
        return std::nullopt;
    }
    next->remove_fragment();
    // User information in a Location is dropped, so a redirect cannot add credentials of its own.
    return next->without_credentials();
}

bool same_origin(std::string_view first, std::string_view second) {
    auto a = support::url::Url::parse(first);
    auto b = support::url::Url::parse(second);
    // A text that fails to parse makes the two URLs count as different origins.
    return a && b && a->origin() == b->origin();
}

}  // namespace support::http
