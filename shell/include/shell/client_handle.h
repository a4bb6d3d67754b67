// The cheap, copyable handle to the running application.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

#include "shell/context.h"
#include "shell/window.h"
#include "support/core/result.h"

namespace shell {

class ClientHandle;

namespace detail {
class Runtime;
[[noreturn]] void state_not_managed(const std::type_info& type);
std::shared_ptr<Runtime> runtime_of(const ClientHandle& handle);
}  // namespace detail

// Background threads own a copy and never touch a window: they post a task, emit an event or request the
// exit.
class ClientHandle {
  public:
    explicit ClientHandle(std::shared_ptr<detail::Runtime> runtime) : runtime_(std::move(runtime)) {}

    ClientHandle clone() const { return *this; }

    // On the main thread: runs the task at once, before returning. From other threads: queues it on the
    // event loop. Fails (dropping the task) when the loop no longer takes tasks.
    support::Status run_on_main_thread(std::function<void()> task) const;

    // The window of that label whose webviews all bear the same label.
    std::optional<WebviewWindow> find_webview_window(std::string_view label) const;
    // Creates a window with its webview; main thread only. Fails for a label already in use.
    support::Result<WebviewWindow> build_webview_window(WebviewWindowBuilder builder) const;

    // Sends an event to every page listener of the name, then to the native listeners of the name. The
    // name may hold only Unicode letters and digits and "-", "/", ":", "_"; the payload is JSON text.
    // Each delivery is posted to the main thread in order and never awaited. Fails for a bad name, a
    // payload that is not JSON, or a delivery that cannot be posted (the rest are then not attempted).
    support::Status emit_event(std::string_view name, std::string payload_json) const;
    // A native listener of the event name, called on the main thread with the payload's JSON text.
    // Returns an id for unlisten_event.
    std::uint64_t listen_event(std::string name,
                               std::function<void(const std::string& payload)> listener) const;
    void unlisten_event(std::uint64_t id) const;

    // Posts the exit to the event loop: the loop stops, the shell cleans up (application resources, then
    // each window's, then each webview's) and the process ends with `status`. When the loop no longer
    // takes messages, cleans up at once and ends the process from here, without a diagnostic line.
    void request_exit(int status) const;

    // The managed state record of type T; a missing record is a fatal error naming the type.
    template <class T>
    T& state() const {
        void* found = find_state(typeid(T));
        if (!found) detail::state_not_managed(typeid(T));
        return *static_cast<T*>(found);
    }
    template <class T>
    T* try_state() const {
        return static_cast<T*>(find_state(typeid(T)));
    }

    // Linux: $XDG_DATA_HOME/<identifier> when XDG_DATA_HOME is set, non-empty and absolute; else
    // $HOME/.local/share/<identifier> (HOME when set and non-empty, else the user database's home);
    // else nothing.
    std::optional<std::filesystem::path> app_data_dir() const;

    const ApplicationContext& context() const;

  private:
    friend std::shared_ptr<detail::Runtime> detail::runtime_of(const ClientHandle& handle);
    void* find_state(const std::type_info& type) const;

    std::shared_ptr<detail::Runtime> runtime_;
};

// The application-data directory rule on its own: identifier and the environment values as read
// (nothing for an unset variable) and the user database's home directory.
std::optional<std::filesystem::path> app_data_dir_for(std::string_view identifier,
                                                      const std::optional<std::string>& xdg_data_home,
                                                      const std::optional<std::string>& home,
                                                      const std::optional<std::string>& passwd_home);

}  // namespace shell
