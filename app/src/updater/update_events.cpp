#include "app/src/updater/update_events.h"

#include "support/json/json_writer.h"

namespace client_kavo_lib {

std::string update_progress_payload(const UpdateProgress& progress) {
    std::string text;
    text.reserve(128);
    text += "{\"downloaded\":";
    text += std::to_string(progress.downloaded);
    text += ",\"total\":";
    text += std::to_string(progress.total);
    text += ",\"percent\":";
    text += std::to_string(progress.percent);
    text += "}";
    return text;
}

std::string update_error_payload(std::string_view message) {
    return "{\"message\":" + support::json::json_string(message) + "}";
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
