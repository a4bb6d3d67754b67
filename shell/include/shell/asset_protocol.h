// The asset scheme: app://localhost/<path> serves the page store's entry "/<path>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/context.h"

namespace shell {

inline constexpr std::string_view kAssetScheme = "app";
inline constexpr std::string_view kAssetOrigin = "app://localhost";

struct AssetRequest {
    std::string url;                    // e.g. "app://localhost/update.html?x=1"
    std::optional<std::string> origin;  // the request's Origin header, when it has one
};

struct AssetResponse {
    int status = 200;
    std::string mime_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// The URL of a local page path ("update.html" or "/update.html" -> "app://localhost/update.html").
std::string local_page_url(std::string_view path);

// Whether the URL text is one of the shell's local pages (app://localhost/...).
bool is_local_page_url(std::string_view url);

// Serves the request: the entry "/<path>" (query and fragment ignored, percent-escapes decoded), else
// "/index.html"; status 200, the type by extension (text/html for the fallback), and
// Access-Control-Allow-Origin set to the requesting origin. 404 when even "/index.html" is missing.
AssetResponse serve_asset(const AssetProvider& pages, const AssetRequest& request);

}  // namespace shell
