/*
 * Shows the window that carries a forced update and makes leaving it end the whole client.
 * show_update_window runs on the main thread, locks the main page first in both of its paths, then
 * either refocuses an existing "update" window or builds a fixed, frameless, transparent one kept
 * above other windows. A newly built window gets a listener holding a clone of the handle, and
 * that listener routes close requests to handle_update_window_event.
 */
#include "app/src/updater/update_window.h"

#include "app/src/command_handler.h"
#include "app/src/updater/main_page_lock.h"
#include "support/process/log_line.h"

namespace client_kavo_lib {
namespace {

shell::WebviewWindowBuilder update_window_settings() {
    constexpr shell::Rgba kTransparent{0, 0, 0, 0};
    shell::WebviewWindowBuilder window(std::string(kUpdateWindowLabel),
                                       shell::WebviewUrl::local("update.html"));
    window.title = std::string(kUpdateWindowTitle);
    window.inner_size = {kUpdateWindowWidth, kUpdateWindowHeight};
    window.min_inner_size = shell::LogicalSize{360, 200};
    window.resizable = false;
    window.minimizable = false;
    window.maximizable = false;
    window.closable = false;
    window.decorations = false;
    window.transparent = true;
    window.background_color = kTransparent;
    window.always_on_top = true;
    window.shadow = false;
    window.centered = true;
    window.visible = true;
    window.focused = true;
    window.webview_transparent = true;
    window.webview_background_color = kTransparent;
    return window;
}

}  // namespace

void show_update_window(shell::ClientHandle handle) {
    // A second call finds the window by its label and only locks and focuses again; the page
    // script's __kavoUpdateLock flag keeps the dimming from being applied twice.
    if (auto existing = handle.find_webview_window(kUpdateWindowLabel)) {
        lock_main_for_update(handle);
        (void)existing->focus();
        return;
    }

    lock_main_for_update(handle);
    auto built = handle.build_webview_window(update_window_settings());
    // Building can fail, for example when the back end refuses the settings; the reason is only
    // written to standard error and no listener is registered.
    if (!built) {
        support::process::log_line(std::string(kShowUpdateWindowFailedLine) + built.error());
        return;
    }
    (void)built->listen_window_events([listener_handle = handle.clone()](const shell::WindowSignal& signal) {
        handle_update_window_event(listener_handle, signal);
    });
    (void)built->focus();
}

void handle_update_window_event(const shell::ClientHandle& handle, const shell::WindowSignal& signal) {
    // The window is built with closable false, so a close request comes from elsewhere; it is
    // vetoed, and the client exits with status 0 instead.
    if (!signal.is_close_request()) return;
    signal.prevent_close();
    handle.request_exit(0);
}

}  // namespace client_kavo_lib
