/*
 * Sends pages' new-window requests to the system browser. handle_new_window refuses every window
 * and passes only http and https addresses to schedule_open_url, which posts them to the main
 * thread. There, open_url_task starts the opener without waiting and logs a failure once the
 * answer comes.
 */
#include "app/src/external_links.h"

#include "shell/launcher.h"
#include "support/process/log_line.h"

namespace client_kavo_lib {

shell::NewWindowResponse handle_new_window(const shell::ClientHandle& handle, const support::url::Url& url,
                                           const shell::NewWindowFeatures&) {
    std::string scheme = url.scheme();
    if (scheme == "http" || scheme == "https") schedule_open_url(handle, url.href());
    return shell::NewWindowResponse::deny();
}

void schedule_open_url(const shell::ClientHandle& handle, std::string address) {
    auto posted = handle.run_on_main_thread(
        [handle = handle.clone(), address = std::move(address)]() { open_url_task(handle, address); });
    // When posting fails, the address is dropped after this line and nothing is opened.
    if (!posted) support::process::log_line(std::string(kScheduleOpenUrlFailedLine) + posted.error());
}

void open_url_task(const shell::ClientHandle& handle, const std::string& address) {
    handle.state<shell::SystemLauncher>().open_with_system_async(handle, address, [](support::Status opened) {
        if (!opened) support::process::log_line(std::string(kOpenUrlFailedLine) + opened.error());
    });
}

}  // namespace client_kavo_lib
