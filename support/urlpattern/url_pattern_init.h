// A URL pattern, or a URL to match, given part by part, and how the parts are completed from a base URL and
// canonicalised.
#pragma once

#include <optional>
#include <string>

#include "support/core/result.h"

namespace support::urlpattern {

struct UrlPatternInit {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
    std::optional<std::string> base_url;

    friend bool operator==(const UrlPatternInit&, const UrlPatternInit&) = default;
};

// Pattern: the parts are pattern text, taken as written; parts from the base URL are escaped as pattern
// text. Url: the parts are a URL's, canonicalised; missing ones are empty.
enum class InitType { Pattern, Url };

// Fills in the parts that `init` leaves out from its base URL (a part is inherited only when no part before
// it is given), strips a protocol's trailing ":", a search's leading "?" and a hash's leading "#", and for
// Url canonicalises every part. Fails when the base URL does not parse or a part cannot be canonicalised.
support::Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type);

}  // namespace support::urlpattern
