// The events through which the installer download reports to the pages: "update-progress",
// "update-done" and "update-error". Fire and forget: senders ignore the results.
#pragma once

#include <cstdint>
#include <string>

#include "shell/client_handle.h"
#include "support/core/result.h"

namespace client_kavo_lib {

inline constexpr std::string_view kUpdateProgressEvent = "update-progress";
inline constexpr std::string_view kUpdateDoneEvent = "update-done";
inline constexpr std::string_view kUpdateErrorEvent = "update-error";

struct UpdateProgress {
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0;    // 0 when no length was announced
    std::uint32_t percent = 0;  // 0 to 100
};

// {"downloaded":N,"total":N,"percent":N}
std::string update_progress_payload(const UpdateProgress& progress);
// {"message":"..."}
std::string update_error_payload(std::string_view message);

support::Status emit_update_progress(const shell::ClientHandle& handle, const UpdateProgress& progress);
support::Status emit_update_error(const shell::ClientHandle& handle, std::string message);
support::Status emit_update_done(const shell::ClientHandle& handle);

}  // namespace client_kavo_lib
