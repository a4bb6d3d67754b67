// Web addresses that a page wants to show elsewhere go to the system's default browser; no page ever gets
// a new window inside the client.
#pragma once

#include <string>

#include "app/src/diagnostic_tag.h"
#include "shell/client_handle.h"
#include "shell/window.h"

namespace client_kavo_lib {

// Lines written to standard error, each followed by the failure.
inline constexpr std::string_view kScheduleOpenUrlFailedLine = tagged_line<"schedule open_url failed: ">;
inline constexpr std::string_view kOpenUrlFailedLine = tagged_line<"opener.open_url failed: ">;

// The main webview's new-window handler: http and https addresses go to the browser; every window is refused.
shell::NewWindowResponse handle_new_window(const shell::ClientHandle& handle, const support::url::Url& url,
                                           const shell::NewWindowFeatures& features);

// Hands `address` to the system opener from the main thread (at once when called there).
void schedule_open_url(const shell::ClientHandle& handle, std::string address);

// Starts the system opener on `address` without waiting for it; when it has ended, a failure is written
// to standard error (from the main thread's loop).
void open_url_task(const shell::ClientHandle& handle, const std::string& address);

}  // namespace client_kavo_lib
