/*
 * Recognises the six special schemes by exact, case-sensitive comparison and gives the default
 * ports of five of them; file is special but has no default port.
 */
#include "support/url/scheme.h"

namespace support::url {

bool is_special_scheme(std::string_view scheme) {
    // Switching on the length first means at most two string comparisons per call.
    switch (scheme.size()) {
        case 2:
            return scheme == "ws";
        case 3:
            return scheme == "wss" || scheme == "ftp";
        case 4:
            return scheme == "http" || scheme == "file";
        case 5:
            return scheme == "https";
        default:
            return false;
    }
}

std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

}  // namespace support::url
