// The running application behind every ClientHandle: back end, context, state, plugins, windows, event
// listeners and the exit. Its parts are defined in files named after them: window_registry.cpp,
// event_delivery.cpp, command_routing.cpp and lifecycle.cpp (runtime.cpp makes and unmakes it).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.h"
#include "shell/builder.h"
#include "shell/client_handle.h"
#include "shell/command.h"
#include "shell/context.h"
#include "shell/permission_check.h"
#include "shell/plugin.h"
#include "shell/src/state_registry.h"
#include "shell/window.h"

namespace shell::detail {

class Runtime;
struct ReplySlot;

// One window with its webview (both bear `label`).
struct WindowRecord {
    std::string label;
    DownloadHandler download_handler;
    NewWindowHandler new_window_handler;

    // Main thread only.
    std::vector<WindowEventListener> listeners;

    // Guarded by Runtime::windows_mutex: the page's event listeners (event name -> listener ids), the
    // number of the document they belong to, and what eval_script_in_page put into the page.
    std::map<std::string, std::vector<std::uint64_t>, std::less<>> page_listeners;
    std::uint64_t document = 0;  // documents committed so far
    // The scripts given to eval_script_in_page that belong to the document shown, in order: evaluated in
    // it, or held until it commits (the first document, or one restored after its web process ended).
    std::vector<std::string> in_page_scripts;
    // The page's web process ended; the document it showed has not been committed again yet.
    bool page_process_ended = false;
    std::atomic<bool> destroyed{false};

    // The back end's window is declared last so that it goes first, before the events it calls.
    std::unique_ptr<WindowEvents> events;
    std::unique_ptr<BackendWindow> window;
};

class Runtime : public std::enable_shared_from_this<Runtime> {
  public:
    Runtime(std::unique_ptr<Backend> backend, ApplicationContext context, std::string key,
            std::unique_ptr<StateRegistry> states, CommandHandler handler, SetupHook setup);
    ~Runtime();

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Access for the shell's own code to the runtime behind a handle.
    static const std::shared_ptr<Runtime>& of(const Webview& webview) { return webview.runtime_; }
    static const std::shared_ptr<Runtime>& of(const WebviewWindow& window) { return window.runtime_; }
    static std::shared_ptr<WindowRecord> record_of(const WebviewWindow& window) {
        return window.record_.lock();
    }
    Webview make_webview(const std::string& label) { return Webview(shared_from_this(), label, label); }
    WebviewWindow make_window(const std::shared_ptr<WindowRecord>& record) {
        return WebviewWindow(shared_from_this(), record, record->label);
    }

    bool on_main_thread() const { return backend_->is_main_thread(); }
    support::Status run_on_main_thread(std::function<void()> task);
    // Runs at once on the main thread, else posts; a record that is gone by then is skipped.
    support::Status with_window(const std::shared_ptr<WindowRecord>& record,
                                std::function<support::Status(BackendWindow&)> action);

    // ---- windows (window_registry.cpp) ----
    support::Result<WebviewWindow> build_window(WebviewWindowBuilder builder);
    support::Status eval_script_in_page(const std::shared_ptr<WindowRecord>& record, std::string script);
    std::shared_ptr<WindowRecord> find_window(std::string_view label) const;
    std::vector<std::shared_ptr<WindowRecord>> live_windows() const;

    // ---- events (event_delivery.cpp) ----
    // Pages of every webview (all when `target` is empty, else only the webview of that label), then
    // native listeners.
    support::Status emit(std::string_view name, std::string payload_json, std::string_view target = {});
    std::uint64_t listen_native(std::string name, std::function<void(const std::string&)> listener);
    void unlisten_native(std::uint64_t id);
    support::Status listen_page(const std::string& webview_label, std::string event, std::uint64_t id);
    void unlisten_page(const std::string& webview_label, std::string_view event, std::uint64_t id);

    // ---- commands (command_routing.cpp) ----
    // A message from a page of `record`; answers through `reply` exactly once unless the message is dropped.
    void handle_message(const std::shared_ptr<WindowRecord>& record, std::string_view body,
                        std::function<void(std::string)> reply);

    // ---- window callbacks, main thread (window_registry.cpp) ----
    bool close_requested(const std::shared_ptr<WindowRecord>& record);
    void window_signal(const std::shared_ptr<WindowRecord>& record, const WindowSignal& signal);
    void page_committed(const std::shared_ptr<WindowRecord>& record);
    void page_process_ended(const std::shared_ptr<WindowRecord>& record);

    // ---- lifecycle (lifecycle.cpp) ----
    // Runs the event loop; calls the setup hook once when it is ready; cleans up when it has ended.
    int run();
    void request_exit(int status);
    void quit(int status);
    // Empties the shell's tables: the application's (the plugins' work under way, native listeners), then
    // each window's (listeners, native window), then each webview's (handlers, page listeners). Runs once.
    void cleanup();
    void end_process(int status) { backend_->end_process(status); }

    void* find_state(const std::type_info& type) const { return states_->find(type); }
    StateRegistry& states() { return *states_; }
    const ApplicationContext& context() const { return context_; }
    const std::string& key() const { return key_; }
    Backend& backend() { return *backend_; }

    void add_plugin(std::shared_ptr<Plugin> plugin);
    void add_document_script(std::string script) { document_scripts_.push_back(std::move(script)); }

  private:
    void call_setup_hook();
    CallingPage calling_page(const WindowRecord& record) const;
    void dispatch(CommandCall& call, const std::string& key, const std::shared_ptr<ReplySlot>& slot);

    // Declared first: destroyed last, after everything that may still call into it.
    std::unique_ptr<Backend> backend_;
    ApplicationContext context_;
    std::string key_;
    std::unique_ptr<StateRegistry> states_;
    CommandHandler handler_;
    SetupHook setup_;
    std::map<std::string, std::shared_ptr<Plugin>, std::less<>> plugins_;
    std::vector<std::string> document_scripts_;

    mutable std::mutex windows_mutex_;
    std::vector<std::shared_ptr<WindowRecord>> windows_;  // live windows, in creation order

    std::mutex native_mutex_;
    std::uint64_t next_native_id_ = 1;
    std::map<std::uint64_t, std::pair<std::string, std::function<void(const std::string&)>>>
        native_listeners_;

    std::atomic<bool> exit_requested_{false};
    std::atomic<bool> cleaned_up_{false};
};

// The runtime behind a handle, for the shell's own code.
std::shared_ptr<Runtime> runtime_of(const ClientHandle& handle);

// "window `{label}` no longer exists".
std::string window_gone_text(std::string_view label);

}  // namespace shell::detail
