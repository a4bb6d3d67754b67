/*
 * Opens the main window and starts the version check. setup reads CLIENT_BASE_URL, resolves it to
 * a base URL and logs it with any password masked. It then builds the main webview with the print
 * and link patches and the download and new-window handlers. Only after that build succeeds does
 * it start a detached background thread that runs check_version_task with its own handle and URL.
 */
#include "app/src/setup.h"

#include <cstdlib>

#include "app/src/client_identity.h"
#include "app/src/download_handler.h"
#include "app/src/external_links.h"
#include "app/src/page_scripts.h"
#include "app/src/updater/version_check.h"
#include "support/process/fatal.h"
#include "support/process/log_line.h"
#include "support/process/thread.h"
#include "support/unicode/utf8.h"

namespace client_kavo_lib {
namespace {

std::optional<std::string> read_env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

// Example: an unset variable, bytes that are not UTF-8, or text that does not parse all give
// default_base_url(). The default is parsed through unwrap rather than checked here.
support::url::Url resolve_base_url(const std::optional<std::string>& raw_value) {
    if (raw_value && support::unicode::is_valid_utf8(*raw_value)) {
        if (auto parsed = support::url::Url::parse(*raw_value)) return std::move(parsed).value();
    }
    return support::process::unwrap(support::url::Url::parse(default_base_url()));
}

// The URL is copied only when it has a password to hide, and `url` itself keeps its credentials.
std::string href_with_password_hidden(const support::url::Url& url) {
    if (url.password().empty()) return url.href();
    support::url::Url shown = url;
    shown.set_password(kHiddenPassword);
    return shown.href();
}

support::Status setup(shell::ClientHandle& app) {
    support::url::Url base_url = resolve_base_url(read_env_var(kBaseUrlVariable));
    support::process::log_line(std::string(kBaseUrlLine) + href_with_password_hidden(base_url));

    // Copies for the version-check thread. That thread is started only when the window was built.
    shell::ClientHandle check_handle = app.clone();
    support::url::Url check_base_url = base_url;

    shell::WebviewWindowBuilder main(std::string(kMainWindowLabel), shell::WebviewUrl::external(base_url));
    main.user_agent = client_user_agent();
    main.title = "";
    main.title_hidden = true;
    main.inner_size = {1280, 800};
    main.min_inner_size = shell::LogicalSize{900, 600};
    main.add_page_script(std::string(print_patch_script));
    main.add_page_script(std::string(link_patch_script));
    main.set_download_handler(handle_download_event);
    // The handler keeps a clone of the handle for its later calls and forwards each request to
    // handle_new_window.
    main.set_new_window_handler(
        [handle = app.clone()](const support::url::Url& url, const shell::NewWindowFeatures& features) {
            return handle_new_window(handle, url, features);
        });
    // A failed build ends setup with its error, and no version check is started.
    if (auto built = app.build_webview_window(std::move(main)); !built) {
        return support::fail(std::move(built).error());
    }

    support::process::spawn_detached_or_die(
        support::process::kBackgroundThreadStackBytes,
        [handle = std::move(check_handle), url = std::move(check_base_url)]() mutable {
            check_version_task(std::move(handle), std::move(url));
        });
    return {};
}

}  // namespace client_kavo_lib
