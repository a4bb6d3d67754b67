/*
 * Builds the JSON texts for the three update events and sends each through the client handle under
 * its event name. Progress goes out as three numbers, a failure as one message string, and the
 * done event carries the bare JSON literal null. Each emit returns the handle's status for the
 * caller to ignore or check.
 */
#include "app/src/updater/update_events.h"

#include "support/json/json_writer.h"

namespace client_kavo_lib {

std::string update_progress_payload(const UpdateProgress& progress) {
    support::json::Writer payload(64);
    payload.begin_object()
        .key("downloaded")
        .number(progress.downloaded)
        .key("total")
        .number(progress.total)
        .key("percent")
        .number(progress.percent)
        .end_object();
    return payload.take();
}

std::string update_error_payload(std::string_view message) {
    support::json::Writer payload(message.size() + 16);
    payload.begin_object().key("message").string(message).end_object();
    return payload.take();
}

support::Status emit_update_progress(const shell::ClientHandle& handle, const UpdateProgress& progress) {
    return handle.emit_event(kUpdateProgressEvent, update_progress_payload(progress));
}

support::Status emit_update_error(const shell::ClientHandle& handle, std::string message) {
    return handle.emit_event(kUpdateErrorEvent, update_error_payload(message));
}

support::Status emit_update_done(const shell::ClientHandle& handle) {
    return handle.emit_event(kUpdateDoneEvent, "null");
}

}  // namespace client_kavo_lib
