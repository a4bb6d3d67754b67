#include "shell/src/runtime.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell/asset_protocol.h"
#include "shell/events.h"
#include "shell/page_api.h"
#include "shell/src/reply_slot.h"
#include "shell/src/window_events.h"
#include "support/json/command_args.h"
#include "support/process/fatal.h"

namespace shell::detail {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Compares the page's key with ours without revealing, through timing, how much of it was right.
bool same_key(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    }
    return difference == 0;
}

std::string window_gone_text(std::string_view label) {
    return "window `" + std::string(label) + "` no longer exists";
}

}  // namespace

Runtime::Runtime(std::unique_ptr<Backend> backend, ApplicationContext context, std::string key,
                 std::unique_ptr<StateRegistry> states, CommandHandler handler, SetupHook setup)
    : backend_(std::move(backend)),
      context_(std::move(context)),
      key_(std::move(key)),
      // Without a page API no page talks to the shell: the bridge world stays empty.
      bridge_script_(context_.page_api_scripts.empty() ? std::string()
                                                       : fill_key(bridge_world_script(), key_)),
      states_(std::move(states)),
      handler_(std::move(handler)),
      setup_(std::move(setup)) {}

Runtime::~Runtime() {
    // Windows go before the rest of the application, while the back end still stands.
    std::vector<std::shared_ptr<WindowRecord>> windows;
    {
        std::lock_guard lock(windows_mutex_);
        windows.swap(windows_);
    }
    for (auto& record : windows) record->window.reset();
}

void Runtime::add_plugin(std::shared_ptr<Plugin> plugin) {
    std::string name(plugin->name());
    plugins_.emplace(std::move(name), std::move(plugin));
}

support::Status Runtime::run_on_main_thread(std::function<void()> task) {
    if (backend_->is_main_thread()) {
        task();
        return {};
    }
    return backend_->post(std::move(task));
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

// ---- windows ----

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
    spec.bridge_script = bridge_script_;
    spec.bridge_world_name = std::string(kBridgeWorldName);
    spec.message_handler_name = std::string(kMessageHandlerName);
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

support::Status Runtime::eval_script_in_page(const std::shared_ptr<WindowRecord>& record, std::string script) {
    std::weak_ptr<Runtime> weak = weak_from_this();
    return with_window(record, [weak, record, script = std::move(script)](BackendWindow& window) mutable {
        if (auto runtime = weak.lock()) {
            std::lock_guard lock(runtime->windows_mutex_);
            if (record->document == 0) {
                record->first_document_scripts.push_back(std::move(script));
                return support::Status{};
            }
        }
        return window.eval_script(script);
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

// ---- events ----

support::Status Runtime::emit(std::string_view name, std::string payload_json, std::string_view target) {
    if (auto valid = check_event_name(name); !valid) return valid;
    // The payload goes into pages as script text: only a JSON text may.
    if (!nlohmann::json::accept(payload_json)) return support::fail("the event payload is not JSON text");

    struct Delivery {
        std::weak_ptr<WindowRecord> record;
        std::uint64_t document;
        std::string script;
    };
    std::vector<Delivery> deliveries;
    {
        std::lock_guard lock(windows_mutex_);
        for (const auto& record : windows_) {
            if (record->destroyed) continue;
            if (!target.empty() && record->label != target) continue;
            auto listening = record->page_listeners.find(name);
            if (listening == record->page_listeners.end() || listening->second.empty()) continue;
            deliveries.push_back(
                {record, record->document, event_delivery_script(name, listening->second, payload_json)});
        }
    }
    std::weak_ptr<Runtime> weak = weak_from_this();
    for (auto& delivery : deliveries) {
        auto posted = backend_->post([weak, delivery = std::move(delivery)] {
            auto runtime = weak.lock();
            auto record = delivery.record.lock();
            if (!runtime || !record) return;
            {
                // A page that has moved on since the emission has other listeners, or none.
                std::lock_guard lock(runtime->windows_mutex_);
                if (record->destroyed || record->document != delivery.document) return;
            }
            if (record->window) (void)record->window->eval_script(delivery.script);
        });
        if (!posted) return posted;
    }

    std::vector<std::function<void(const std::string&)>> natives;
    {
        std::lock_guard lock(native_mutex_);
        for (const auto& [id, entry] : native_listeners_) {
            if (entry.first == name) natives.push_back(entry.second);
        }
    }
    auto shared_payload = std::make_shared<const std::string>(std::move(payload_json));
    for (auto& listener : natives) {
        auto posted =
            backend_->post([listener = std::move(listener), shared_payload] { listener(*shared_payload); });
        if (!posted) return posted;
    }
    return {};
}

std::uint64_t Runtime::listen_native(std::string name, std::function<void(const std::string&)> listener) {
    std::lock_guard lock(native_mutex_);
    std::uint64_t id = next_native_id_++;
    native_listeners_.emplace(id, std::make_pair(std::move(name), std::move(listener)));
    return id;
}

void Runtime::unlisten_native(std::uint64_t id) {
    std::function<void(const std::string&)> released;
    std::lock_guard lock(native_mutex_);
    auto it = native_listeners_.find(id);
    if (it == native_listeners_.end()) return;
    released = std::move(it->second.second);  // destroyed after the lock is let go
    native_listeners_.erase(it);
}

support::Status Runtime::listen_page(const std::string& webview_label, std::string event, std::uint64_t id) {
    if (auto valid = check_event_name(event); !valid) return valid;
    std::lock_guard lock(windows_mutex_);
    for (const auto& record : windows_) {
        if (record->label != webview_label || record->destroyed) continue;
        auto& ids = record->page_listeners[std::move(event)];
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        return {};
    }
    return support::fail(window_gone_text(webview_label));
}

void Runtime::unlisten_page(const std::string& webview_label, std::string_view event, std::uint64_t id) {
    std::lock_guard lock(windows_mutex_);
    for (const auto& record : windows_) {
        if (record->label != webview_label || record->destroyed) continue;
        auto listening = record->page_listeners.find(event);
        if (listening == record->page_listeners.end()) return;
        std::erase(listening->second, id);
        if (listening->second.empty()) record->page_listeners.erase(listening);
        return;
    }
}

// ---- commands ----

CallingPage Runtime::calling_page(const WindowRecord& record) const {
    std::string url = record.window ? record.window->current_url() : std::string();
    if (is_local_page_url(url)) return CallingPage::local_page();
    auto parsed = support::url::Url::parse(url);
    if (!parsed) return CallingPage{};
    return CallingPage::remote(std::move(*parsed));
}

void Runtime::handle_message(const std::shared_ptr<WindowRecord>& record, std::string_view body,
                             std::function<void(std::string)> reply) {
    auto message = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded() || !message.is_object()) return;
    auto key = message.find("key");
    // Without the key the message did not come from our page API (a frame, another script): drop it.
    if (key == message.end() || !key->is_string() || !same_key(key->get_ref<const std::string&>(), key_))
        return;

    auto cmd = message.find("cmd");
    std::string command = cmd != message.end() && cmd->is_string() ? cmd->get<std::string>() : std::string();
    auto slot = std::make_shared<ReplySlot>(shared_from_this(), command, std::move(reply));
    CommandResponder responder(slot);
    if (cmd == message.end() || !cmd->is_string()) {
        responder.reject("invalid command message: `cmd` must be a string");
        return;
    }

    auto access = check_command_access(context_.permissions, command, record->label, record->label,
                                       calling_page(*record));
    if (!access) {
        responder.reject(std::move(access).error());
        return;
    }

    nlohmann::json args = nlohmann::json::object();
    if (auto given = message.find("args"); given != message.end()) args = std::move(*given);
    CommandCall call{command, support::json::CommandArgs{std::move(args)}, make_webview(record->label),
                     std::move(responder)};
    dispatch(call, command, slot);
}

void Runtime::dispatch(CommandCall& call, const std::string& key, const std::shared_ptr<ReplySlot>& slot) {
    // Arguments nested deeper than any command reads are refused before a handler could copy or walk them.
    auto shallow_enough = [&call] {
        auto checked = support::json::check_command_args_depth(std::get<nlohmann::json>(call.args.value),
                                                               call.command);
        if (!checked) call.responder.reject(std::move(checked).error());
        return bool(checked);
    };
    bool handled = false;
    if (std::string_view(key).starts_with(kPluginPrefix)) {
        std::string_view rest = std::string_view(key).substr(kPluginPrefix.size());
        std::size_t bar = rest.find('|');
        if (bar != std::string_view::npos) {
            auto plugin = plugins_.find(rest.substr(0, bar));
            if (plugin != plugins_.end()) {
                call.command = std::string(rest.substr(bar + 1));
                handled = !shallow_enough() || plugin->second->handle_command(call.command, call);
            }
        }
    } else if (handler_) {
        handled = !shallow_enough() || handler_(call);
    }
    // A declined call is answered here; a handled one by its responder (or, when that is dropped
    // unanswered, by the responder's destructor).
    if (!handled) slot->answer(error_reply(command_not_found_text(key)));
}

// ---- window callbacks ----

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
    std::vector<std::string> held;
    {
        std::lock_guard lock(windows_mutex_);
        record->page_listeners.clear();
        ++record->document;
        held.swap(record->first_document_scripts);
    }
    for (const auto& script : held) {
        if (record->window) (void)record->window->eval_script(script);
    }
}

// ---- lifecycle ----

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

std::shared_ptr<Runtime> runtime_of(const ClientHandle& handle) { return handle.runtime_; }

}  // namespace shell::detail
