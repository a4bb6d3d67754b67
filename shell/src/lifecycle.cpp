// The application's run: the event loop with the setup hook, the exit, and the clean-up after the loop.
#include "shell/src/runtime.h"
#include "support/process/fatal.h"

namespace shell::detail {

void Runtime::call_setup_hook() {
    if (!setup_) return;
    ClientHandle handle(shared_from_this());
    auto status = setup_(handle);
    if (!status) support::process::fatal(std::string(kSetupHookFailed) + ": " + status.error());
}

int Runtime::run() {
    std::weak_ptr<Runtime> weak = weak_from_this();
    int status = backend_->run_loop([weak] {
        if (auto runtime = weak.lock()) runtime->call_setup_hook();
    });
    cleanup();
    return status;
}

void Runtime::request_exit(int status) {
    std::weak_ptr<Runtime> weak = weak_from_this();
    auto posted = backend_->post([weak, status] {
        if (auto runtime = weak.lock()) runtime->quit(status);
    });
    if (posted) return;
    cleanup();
    backend_->end_process(status);
}

void Runtime::quit(int status) {
    if (exit_requested_.exchange(true)) return;
    backend_->quit_loop(status);
}

void Runtime::cleanup() {
    if (cleaned_up_.exchange(true)) return;

    // The application's resources: the plugins' work under way, the native listeners.
    for (auto& entry : plugins_) entry.second->application_ended();
    decltype(native_listeners_) natives;
    {
        std::lock_guard lock(native_mutex_);
        natives.swap(native_listeners_);
    }
    natives.clear();

    std::vector<std::shared_ptr<WindowRecord>> windows;
    {
        std::lock_guard lock(windows_mutex_);
        windows.swap(windows_);
        for (auto& record : windows) record->destroyed = true;
    }
    // Each window's: its listeners and the native window.
    for (auto& record : windows) {
        record->listeners.clear();
        record->window.reset();
    }
    // Each webview's: its handlers and page listeners.
    for (auto& record : windows) {
        record->download_handler = nullptr;
        record->new_window_handler = nullptr;
        std::lock_guard lock(windows_mutex_);
        record->page_listeners.clear();
    }
}

}  // namespace shell::detail
