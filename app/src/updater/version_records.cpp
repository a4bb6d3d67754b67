/*
 * Reads the version interface's records with the generic JSON record reader, which follows the
 * json_record descriptions in the header. The two optional readers give nothing when the value is
 * a JSON null.
 */
#include "app/src/updater/version_records.h"

namespace client_kavo_lib {

support::json::ReadResult<ApiEnvelope> read_api_envelope(std::string_view body) {
    return support::json::read_record_body<ApiEnvelope>(body);
}

support::json::ReadResult<std::optional<ClientVersionData>> read_client_version_data(
    support::json::Reader& reader) {
    return support::json::read_optional_record<ClientVersionData>(reader);
}

support::json::ReadResult<std::optional<ClientDownloadUrls>> read_client_download_urls(
    support::json::Reader& reader) {
    return support::json::read_optional_record<ClientDownloadUrls>(reader);
}

}  // namespace client_kavo_lib
