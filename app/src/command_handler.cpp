/*
 * Implements the page commands as plain functions, each returning either a JSON text or an error
 * message. dispatch_command scans a fixed name table to pick the function. Handlers reach windows
 * and the shared AppState through the call's webview handle. The update commands read the offer
 * that the version check left in pending_update, and start_update_download hands the download
 * itself to a detached thread.
 */
#include "app/src/command_handler.h"

#include <functional>
#include <string_view>

#include "app/src/app_state.h"
#include "app/src/external_links.h"
#include "app/src/setup.h"
#include "app/src/updater/installer_download.h"
#include "support/json/json_writer.h"
#include "support/process/thread.h"
#include "support/unicode/white_space.h"
#include "support/url/url.h"

namespace client_kavo_lib {
namespace {

using Answer = support::Result<std::string>;
// Commands with nothing to report answer with the JSON text null.
const std::string kNull = "null";

Answer print_page(shell::CommandCall& call) {
    auto main = call.webview.handle().find_webview_window(kMainWindowLabel);
    if (!main) return support::fail(std::string(kMainWindowNotFound));
    if (auto printed = main->print(); !printed) return support::fail(printed.error());
    return kNull;
}

Answer open_external_url(shell::CommandCall& call) {
    auto text = shell::command_arg_string(call, "url");
    if (!text) return support::fail(std::move(text).error());
    // Surrounding white space is trimmed before parsing. Only the http and https schemes pass. The
    // parsed href is what gets opened, not the raw argument.
    auto url = support::url::Url::parse(support::unicode::trim_white_space(*text));
    if (!url) return support::fail(std::move(url).error());
    std::string scheme = url->scheme();
    if (scheme != "http" && scheme != "https") return support::fail(std::string(kUnsupportedUrlScheme));
    schedule_open_url(call.webview.handle(), url->href());
    return kNull;
}

Answer get_update_info(shell::CommandCall& call) {
    support::json::Writer info(256);
    // The lock guard lives until the function returns, so the offer is serialised while the lock
    // is held. A lock that is not intact, or an empty slot, becomes an error for the page.
    auto slot = call.webview.handle().state<AppState>().pending_update.lock();
    if (!slot.intact()) return support::fail(std::string(kUpdateStateLockFailed));
    if (!slot->has_value()) return support::fail(std::string(kNoPendingUpdate));
    const PendingUpdate& offer = **slot;
    info.begin_object()
        .key("title")
        .string(offer.title)
        .key("content")
        .string(offer.content)
        .key("button_title")
        .string(offer.button_title)
        .end_object();
    return info.take();
}

Answer start_update_download(shell::CommandCall& call) {
    std::string download_url;
    {
        // The URL is copied out inside this inner scope, so the lock is released before the thread
        // is spawned.
        auto slot = call.webview.handle().state<AppState>().pending_update.lock();
        if (!slot.intact()) return support::fail(std::string(kUpdateStateLockFailed));
        if (!slot->has_value()) return support::fail(std::string(kNoInstallerForPlatform));
        download_url = (*slot)->download_url;
    }
    // The command answers null as soon as the thread is spawned, before any byte is downloaded.
    // The handle and URL are moved into the thread, which owns them from then on.
    support::process::spawn_detached_or_die(
        support::process::kBackgroundThreadStackBytes,
        [handle = call.webview.handle(), url = std::move(download_url)]() mutable {
            download_installer(std::move(handle), std::move(url));
        });
    return kNull;
}

Answer resize_update_window(shell::CommandCall& call) {
    auto with_progress = shell::command_arg_bool(call, "withProgress");
    if (!with_progress) return support::fail(std::move(with_progress).error());
    // Example: withProgress true sizes the window to 400 by 248; false sizes it to 400 by 220.
    double height = *with_progress ? kUpdateWindowHeightWithProgress : kUpdateWindowHeight;
    auto window = call.webview.handle().find_webview_window(kUpdateWindowLabel);
    if (!window) return support::fail(std::string(kUpdateWindowNotFound));
    if (auto resized = window->set_size({kUpdateWindowWidth, height}); !resized) {
        return support::fail(resized.error());
    }
    return kNull;
}

struct Command {
    std::string_view name;
    Answer (*run)(shell::CommandCall&);
};

// Names are compared exactly, and dispatch_command stops at the first match.
constexpr Command kCommands[] = {
    {"print_page", print_page},
    {"open_external_url", open_external_url},
    {"get_update_info", get_update_info},
    {"start_update_download", start_update_download},
    {"resize_update_window", resize_update_window},
};

}  // namespace

bool dispatch_command(shell::CommandCall& call) {
    for (const Command& command : kCommands) {
        if (call.command == command.name) {
            // The call is resolved exactly once with the handler's result, success or error.
            // Returning true marks the name as handled here; false marks it as not handled.
            shell::resolve_command(call, command.run(call));
            return true;
        }
    }
    return false;
}

}  // namespace client_kavo_lib
