// Three records shaped like the answer of a version interface, used to exercise record reading.
#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "support/json/json_writer.h"
#include "support/json/record_reader.h"

namespace json_test {

struct ClientDownloadUrls {
    std::optional<std::string> windows;
    std::optional<std::string> macos;
    // The defaulted comparison covers every member, which lets the fuzz harness check that a
    // written and re-read record equals the first one.
    bool operator==(const ClientDownloadUrls&) const = default;
};

// The type_identity tag lets this description be chosen by type alone, without an instance; each
// field pairs a JSON key with the member it fills.
inline auto json_record(std::type_identity<ClientDownloadUrls>) {
    using support::json::field;
    return support::json::record("ClientDownloadUrls", field("windows", &ClientDownloadUrls::windows),
                                 field("macos", &ClientDownloadUrls::macos));
}

struct ClientVersionData {
    // A plain bool rather than an optional, so write_envelope writes it whenever data is present.
    bool force_update = false;
    std::optional<std::string> title;
    std::optional<std::string> content;
    std::optional<std::string> button_title;
    std::optional<ClientDownloadUrls> download;
    bool operator==(const ClientVersionData&) const = default;
};

inline auto json_record(std::type_identity<ClientVersionData>) {
    using support::json::field;
    return support::json::record("ClientVersionData", field("force_update", &ClientVersionData::force_update),
                                 field("title", &ClientVersionData::title),
                                 field("content", &ClientVersionData::content),
                                 field("button_title", &ClientVersionData::button_title),
                                 field("download", &ClientVersionData::download));
}

struct ApiEnvelope {
    // Both members are optional, so an absent key stays distinct from false or an empty object and
    // is left out again when written.
    std::optional<bool> success;
    std::optional<ClientVersionData> data;
    bool operator==(const ApiEnvelope&) const = default;
};

inline auto json_record(std::type_identity<ApiEnvelope>) {
    using support::json::field;
    return support::json::record("ApiEnvelope", field("success", &ApiEnvelope::success),
                                 field("data", &ApiEnvelope::data));
}

// The envelope written back in object form, leaving out what is not given.
inline std::string write_envelope(const ApiEnvelope& envelope) {
    // The keys written here must match those in the json_record descriptions, otherwise the fuzz
    // harness would read back a different record.
    support::json::Writer w;
    // Writes the key and value only when set, so an absent field is omitted rather than written as
    // null.
    auto optional_string = [&](const char* key, const std::optional<std::string>& value) {
        if (value) w.key(key).string(*value);
    };
    w.begin_object();
    if (envelope.success) w.key("success").boolean(*envelope.success);
    if (envelope.data) {
        const ClientVersionData& data = *envelope.data;
        w.key("data").begin_object().key("force_update").boolean(data.force_update);
        optional_string("title", data.title);
        optional_string("content", data.content);
        optional_string("button_title", data.button_title);
        // download is written only when present; with both addresses absent it comes out as an
        // empty object.
        if (data.download) {
            w.key("download").begin_object();
            optional_string("windows", data.download->windows);
            optional_string("macos", data.download->macos);
            w.end_object();
        }
        // Closes data; objects close innermost first, so download's end comes before this one and
        // the envelope's after it.
        w.end_object();
    }
    w.end_object();
    return w.take();
}

}  // namespace json_test
