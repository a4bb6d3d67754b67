// Canonicalisation of the fixed text of each component, the way the URL parser writes that component, so
// that a pattern's text and a URL's parts compare like for like ("café" in a path is "caf%C3%A9", a host
// is lower-cased and IDNA-encoded, the default port is no port).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/core/result.h"

namespace support::urlpattern {

support::Result<std::string> canonicalize_protocol(std::string_view value);
support::Result<std::string> canonicalize_username(std::string_view value);
support::Result<std::string> canonicalize_password(std::string_view value);
support::Result<std::string> canonicalize_hostname(std::string_view value);
// For hosts written in brackets: only hex digits, "[", "]" and ":" are allowed; letters are lower-cased.
support::Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
// As the URL parser reads a port: tabs and newlines dropped, the number ends at the first non-digit ("80x" is
// 80). With the protocol, the protocol's default port becomes the empty string.
support::Result<std::string> canonicalize_port(std::string_view value,
                                               std::optional<std::string_view> protocol = std::nullopt);
// A piece of a hierarchical path ("/a/b", or a piece in the middle such as "b" or "/../").
support::Result<std::string> canonicalize_pathname(std::string_view value);
// A piece of an opaque path ("text" of "data:text").
support::Result<std::string> canonicalize_opaque_pathname(std::string_view value);
support::Result<std::string> canonicalize_search(std::string_view value);
support::Result<std::string> canonicalize_hash(std::string_view value);

// Whether `scheme` is one of http, https, ws, wss, ftp and file.
bool is_special_scheme(std::string_view scheme);
// Whether `port` is the decimal default port of the special `scheme`, written with ASCII digits only.
bool is_default_port(std::string_view scheme, std::string_view port);

}  // namespace support::urlpattern
