// The window registry: building windows, finding them, and what the back end tells of each until it is
// gone (the last one ending the application).
#include "shell/asset_protocol.h"
#include "shell/page_api.h"
#include "shell/src/runtime.h"
#include "shell/src/window_events.h"

namespace shell::detail {

std::string window_gone_text(std::string_view label) {
    return "window `" + std::string(label) + "` no longer exists";
}

support::Status Runtime::with_window(const std::shared_ptr<WindowRecord>& record,
                                     std::function<support::Status(BackendWindow&)> action) {
    if (!record || record->destroyed) return support::fail(window_gone_text(record ? record->label : ""));
    if (backend_->is_main_thread()) {
        if (!record->window) return support::fail(window_gone_text(record->label));
        return action(*record->window);
    }
    return backend_->post([record, action = std::move(action)] {
        if (record->destroyed || !record->window) return;
        (void)action(*record->window);
    });
}

support::Result<WebviewWindow> Runtime::build_window(WebviewWindowBuilder builder) {
    if (!backend_->is_main_thread()) return support::fail("windows can only be built on the main thread");
    if (cleaned_up_) return support::fail("the application has ended");
    if (builder.label.empty()) return support::fail("a window needs a label");
    if (find_window(builder.label)) {
        return support::fail("a window with the label `" + builder.label + "` already exists");
    }

    WindowSpec spec;
    switch (builder.url.kind) {
        case WebviewUrl::Local:
            spec.start_url = local_page_url(builder.url.local_path);
            break;
        case WebviewUrl::External:
            if (!builder.url.external_url) return support::fail("an external page needs a URL");
            spec.start_url = builder.url.external_url->href();
            break;
    }
    auto record = std::make_shared<WindowRecord>();
    record->label = builder.label;
    record->download_handler = std::move(builder.download_handler);
    record->new_window_handler = std::move(builder.new_window_handler);
    builder.download_handler = nullptr;
    builder.new_window_handler = nullptr;

    spec.document_start_scripts = document_scripts_;
    for (auto& script : builder.page_scripts) spec.document_start_scripts.push_back(script);
    spec.settings = std::move(builder);
    // Without a page API no page talks to the shell: its documents get no port.
    spec.page_port = !context_.page_api_scripts.empty();
    spec.ipc_key = key_;

    record->events = std::make_unique<WindowEventsImpl>(*this, record);
    auto window = backend_->create_window(spec, *record->events);
    if (!window) return support::fail(std::move(window).error());
    record->window = std::move(*window);
    {
        std::lock_guard lock(windows_mutex_);
        windows_.push_back(record);
    }
    return make_window(record);
}

support::Status Runtime::eval_script_in_page(const std::shared_ptr<WindowRecord>& record,
                                             std::string script) {
    std::weak_ptr<Runtime> weak = weak_from_this();
    return with_window(record, [weak, record, script = std::move(script)](BackendWindow& window) mutable {
        bool shown = true;
        if (auto runtime = weak.lock()) {
            std::lock_guard lock(runtime->windows_mutex_);
            record->in_page_scripts.push_back(script);
            // Before the first commit only WebKit's empty start document is there, and while the web
            // process is gone nothing is: the script waits for the document that commits next.
            shown = record->document > 0 && !record->page_process_ended;
        }
        return shown ? window.eval_script(script) : support::Status{};
    });
}

std::shared_ptr<WindowRecord> Runtime::find_window(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    for (const auto& record : windows_) {
        if (record->label == label && !record->destroyed) return record;
    }
    return nullptr;
}

std::vector<std::shared_ptr<WindowRecord>> Runtime::live_windows() const {
    std::lock_guard lock(windows_mutex_);
    std::vector<std::shared_ptr<WindowRecord>> live;
    for (const auto& record : windows_) {
        if (!record->destroyed) live.push_back(record);
    }
    return live;
}

bool Runtime::close_requested(const std::shared_ptr<WindowRecord>& record) {
    WindowSignal signal;
    signal.kind = WindowSignalKind::CloseRequested;
    signal.close = CloseRequestApi();
    auto listeners = record->listeners;
    for (auto& listener : listeners) listener(signal);
    return signal.close->is_close_prevented();
}

void Runtime::window_signal(const std::shared_ptr<WindowRecord>& record, const WindowSignal& signal) {
    auto listeners = record->listeners;
    for (auto& listener : listeners) listener(signal);
    if (signal.kind != WindowSignalKind::Destroyed) return;

    bool last = false;
    {
        std::lock_guard lock(windows_mutex_);
        record->destroyed = true;
        record->page_listeners.clear();
        std::erase(windows_, record);
        last = windows_.empty();
    }
    // The back end is still inside this window's callback: release the window after it has returned.
    auto released = backend_->post([record] {
        record->listeners.clear();
        record->download_handler = nullptr;
        record->new_window_handler = nullptr;
        record->window.reset();
    });
    (void)released;
    if (last && !exit_requested_) request_exit(0);
}

void Runtime::page_committed(const std::shared_ptr<WindowRecord>& record) {
    std::vector<std::string> due;
    {
        std::lock_guard lock(windows_mutex_);
        record->page_listeners.clear();
        // The first document, and a document restored after its web process ended, get what was put into
        // the page; any other document is a new page that starts without it.
        if (record->document == 0 || record->page_process_ended)
            due = record->in_page_scripts;
        else
            record->in_page_scripts.clear();
        record->page_process_ended = false;
        ++record->document;
    }
    for (const auto& script : due) {
        if (record->window) (void)record->window->eval_script(script);
    }
}

void Runtime::page_process_ended(const std::shared_ptr<WindowRecord>& record) {
    std::lock_guard lock(windows_mutex_);
    record->page_process_ended = true;
}

}  // namespace shell::detail
