// Special schemes and their default ports.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace support::url {

// http, https, ws, wss, ftp and file: the schemes whose URLs have hierarchical paths and hosts.
bool is_special_scheme(std::string_view scheme);
// 80, 443, 80, 443, 21 for http, https, ws, wss, ftp; none for every other scheme.
std::optional<uint16_t> default_port(std::string_view scheme);

}  // namespace support::url
