/*
 * Forwards each request a client makes to the runtime it holds: running work on the main thread,
 * finding or building webview windows, emitting and listening to events, asking to exit, and
 * reading the context or typed state. Each method only calls runtime_, so every call sees the
 * runtime's windows and listeners as they are at that moment.
 */
#include "shell/client_handle.h"

#include "shell/src/runtime.h"

namespace shell {

support::Status ClientHandle::run_on_main_thread(std::function<void()> task) const {
    return runtime_->run_on_main_thread(std::move(task));
}

// A label with no window answers nullopt; a found record is wrapped by the runtime into a
// WebviewWindow.
std::optional<WebviewWindow> ClientHandle::find_webview_window(std::string_view label) const {
    auto record = runtime_->find_window(label);
    if (!record) return std::nullopt;
    return runtime_->make_window(record);
}

support::Result<WebviewWindow> ClientHandle::build_webview_window(WebviewWindowBuilder builder) const {
    return runtime_->build_window(std::move(builder));
}

support::Status ClientHandle::emit_event(std::string_view name, std::string payload_json) const {
    return runtime_->emit(name, std::move(payload_json));
}

// The id answered here is the one unlisten_event takes to remove this listener.
std::uint64_t ClientHandle::listen_event(std::string name,
                                         std::function<void(const std::string& payload)> listener) const {
    return runtime_->listen_native(std::move(name), std::move(listener));
}

void ClientHandle::unlisten_event(std::uint64_t id) const { runtime_->unlisten_native(id); }

void ClientHandle::request_exit(int status) const { runtime_->request_exit(status); }

const ApplicationContext& ClientHandle::context() const { return runtime_->context(); }

void* ClientHandle::find_state(const std::type_info& type) const { return runtime_->find_state(type); }

}  // namespace shell
