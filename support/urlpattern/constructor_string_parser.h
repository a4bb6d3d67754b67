// Splits a whole URL pattern written as one string ("https://*.example.com/*") into its parts.
#pragma once

#include <string_view>

#include "support/core/result.h"
#include "support/urlpattern/url_pattern_init.h"

namespace support::urlpattern {

// The parts found, as pattern text. Parts after the last one written are left out (they match anything);
// parts between written ones are empty. A host without a port gets the empty port: the default port only.
// Fails only when the protocol part is not a valid pattern.
support::Result<UrlPatternInit> parse_constructor_string(std::string_view input);

}  // namespace support::urlpattern
