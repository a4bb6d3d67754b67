#include "shell/asset_protocol.h"

#include <algorithm>
#include <array>
#include <utility>

#include "support/url/percent_encode.h"

namespace shell {

namespace {

constexpr std::string_view kLocalPrefix = "app://localhost";
constexpr std::string_view kIndexKey = "/index.html";

// Lowers ASCII A–Z only; every other byte, UTF-8 bytes included, is kept.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

std::string mime_type_for(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
        {"html", "text/html"},
        {"htm", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"ico", "image/x-icon"},
        {"webp", "image/webp"},
        {"wasm", "application/wasm"},
        {"woff2", "font/woff2"},
        {"txt", "text/plain"},
    }};
    // A dot before the last slash belongs to a directory name: "/v1.2/readme" has no extension and
    // gets application/octet-stream. Matching is case-insensitive: "/logo.PNG" gives "image/png".
    // A trailing dot gives an empty extension, which matches nothing.
    std::size_t slash = key.rfind('/');
    std::size_t dot = key.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return "application/octet-stream";
    }
    std::string extension = lower(key.substr(dot + 1));
    for (const auto& [ext, type] : kTypes) {
        if (ext == extension) return std::string(type);
    }
    return "application/octet-stream";
}

}  // namespace

std::string local_page_url(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    std::string url(kLocalPrefix);
    url += '/';
    url += path;
    return url;
}

bool is_local_page_url(std::string_view url) {
    if (!url.starts_with(kLocalPrefix)) return false;
    std::string_view rest = url.substr(kLocalPrefix.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

AssetResponse serve_asset(const AssetProvider& pages, const AssetRequest& request) {
    AssetResponse response;
    if (request.origin) response.headers.emplace_back("Access-Control-Allow-Origin", *request.origin);

    if (!is_local_page_url(request.url)) {
        response.status = 404;
        response.mime_type = "text/plain";
        return response;
    }
    std::string_view path = std::string_view(request.url).substr(kLocalPrefix.size());
    // With no '?' or '#', find_first_of gives npos and substr keeps the whole path.
    path = path.substr(0, path.find_first_of("?#"));
    std::string key = support::url::percent_decode(path);
    if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');

    if (auto body = pages.get(key)) {
        response.mime_type = mime_type_for(key);
        response.body = std::move(*body);
        return response;
    }
    // Any path the provider does not know, such as "/settings", gets the index page with the
    // response's default status, not a 404.
    if (auto index = pages.get(kIndexKey)) {
        response.mime_type = "text/html";
        response.body = std::move(*index);
        return response;
    }
    response.status = 404;
    response.mime_type = "text/plain";
    return response;
}

}  // namespace shell
