// What a GET is sent to: the request URL read with our WHATWG parser, its user information split off.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/core/result.h"

namespace support::http {

struct Credentials {
    std::string username;  // percent-decoded
    std::string password;  // percent-decoded; empty when the URL has none
};

struct RequestTarget {
    std::string transfer_url;  // href without user information and fragment: what goes on the wire
    std::string display_url;   // href without user information: what error texts show
    std::optional<Credentials> credentials;  // sent as Basic authorization, never in the request line
};

// Reads `url_text`. Fails with "builder error" when it is not a URL, and with "builder error for url (...)"
// when its scheme is neither http nor https or it has no host.
support::Result<RequestTarget> read_request_target(std::string_view url_text);

// The URL that a redirect's Location leads to, resolved against `current` (the URL that answered), without
// user information and fragment; none when it is not a URL or its scheme is neither http nor https.
std::optional<std::string> redirect_url(std::string_view current, std::string_view location);

// Whether two http(s) URLs have the same scheme, host and port.
bool same_origin(std::string_view first, std::string_view second);

}  // namespace support::http
