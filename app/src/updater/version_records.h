// The records of the service's version interface, read strictly: named members must have their kind and
// appear once; members the records do not name are skipped. Object and array forms are both accepted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "support/json/record_reader.h"

namespace client_kavo_lib {

struct ClientDownloadUrls {
    std::optional<std::string> windows;
    std::optional<std::string> macos;
};

struct ClientVersionData {
    bool force_update = false;
    std::optional<std::string> title;
    std::optional<std::string> content;
    std::optional<std::string> button_title;
    std::optional<ClientDownloadUrls> download;
};

struct ApiEnvelope {
    std::optional<bool> success;
    std::optional<ClientVersionData> data;
};

inline auto json_record(std::type_identity<ClientDownloadUrls>) {
    using support::json::field;
    return support::json::record("ClientDownloadUrls", field("windows", &ClientDownloadUrls::windows),
                                 field("macos", &ClientDownloadUrls::macos));
}

inline auto json_record(std::type_identity<ClientVersionData>) {
    using support::json::field;
    return support::json::record("ClientVersionData", field("force_update", &ClientVersionData::force_update),
                                 field("title", &ClientVersionData::title),
                                 field("content", &ClientVersionData::content),
                                 field("button_title", &ClientVersionData::button_title),
                                 field("download", &ClientVersionData::download));
}

inline auto json_record(std::type_identity<ApiEnvelope>) {
    using support::json::field;
    return support::json::record("ApiEnvelope", field("success", &ApiEnvelope::success),
                                 field("data", &ApiEnvelope::data));
}

// The whole response body as an envelope; only white space may follow it.
support::json::ReadResult<ApiEnvelope> read_api_envelope(std::string_view body);

// The value of `data` (or the envelope's element 1): nothing for null.
support::json::ReadResult<std::optional<ClientVersionData>> read_client_version_data(
    support::json::Reader& reader);

// The value of `download` (or the version record's element 4): nothing for null.
support::json::ReadResult<std::optional<ClientDownloadUrls>> read_client_download_urls(
    support::json::Reader& reader);

}  // namespace client_kavo_lib
