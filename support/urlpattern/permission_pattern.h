// URL patterns of the command permission table: the page URLs from which a remote page may call commands.
#pragma once

#include <string_view>

#include "support/core/result.h"
#include "support/urlpattern/url_pattern.h"

namespace support::urlpattern {

// Compiles a pattern string ("https://*.example.com/*") for deciding which pages may call commands. Before
// compiling, a search or hash that the text leaves out or leaves empty becomes "*", and so does a path that
// is left out, empty or "/": the query, the fragment and (unless written) the path of a page never decide. A
// host written without a port keeps the empty port, so only the scheme's default port matches.
support::Result<UrlPattern> compile_permission_pattern(std::string_view text);

}  // namespace support::urlpattern
