// Event delivery: to the listeners of pages, in order, and to native listeners.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell/events.h"
#include "shell/page_api.h"
#include "shell/src/runtime.h"

namespace shell::detail {

// Builds one script per listening webview under windows_mutex_, then posts each one to the backend
// outside the lock; native listeners with the same name are collected and posted afterwards. An
// empty target reaches every live webview, otherwise only the webview with that label. The first
// failed post ends the emission and is returned, so later deliveries and all native listeners are
// skipped.
support::Status Runtime::emit(std::string_view name, std::string payload_json, std::string_view target) {
    if (auto valid = check_event_name(name); !valid) return valid;
    // The payload goes into pages as script text: only a JSON text may.
    if (!nlohmann::json::accept(payload_json)) return support::fail("the event payload is not JSON text");

    struct Delivery {
        std::weak_ptr<WindowRecord> record;
        // The page load the listeners belonged to; a posted task compares it with the record's
        // current one.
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
    // Tasks hold weak pointers, so a runtime or window gone by the time the task runs receives
    // nothing.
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

    // Listeners are copied out, so they run later without native_mutex_ held and survive an
    // unlisten made in between.
    std::vector<std::function<void(const std::string&)>> natives;
    {
        std::lock_guard lock(native_mutex_);
        for (const auto& [id, entry] : native_listeners_) {
            if (entry.first == name) natives.push_back(entry.second);
        }
    }
    // A single shared copy of the payload serves every native listener, rather than one copy per
    // posted task.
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
    // Each call takes the next counter value, so ids are distinct within this runtime.
    std::uint64_t id = next_native_id_++;
    native_listeners_.emplace(id, std::make_pair(std::move(name), std::move(listener)));
    return id;
}

void Runtime::unlisten_native(std::uint64_t id) {
    std::function<void(const std::string&)> released;
    std::lock_guard lock(native_mutex_);
    auto it = native_listeners_.find(id);
    // An unknown or already removed id is ignored.
    if (it == native_listeners_.end()) return;
    released = std::move(it->second.second);  // destroyed after the lock is let go
    native_listeners_.erase(it);
}

// Registers the handler id under the event for the first live window with that label; adding the
// same id twice keeps one entry. Fails when no such window exists.
support::Status Runtime::listen_page(const std::string& webview_label, std::string event, std::uint64_t id) {
    if (auto valid = check_event_name(event); !valid) return valid;
    std::lock_guard lock(windows_mutex_);
    for (const auto& record : windows_) {
        if (record->label != webview_label || record->destroyed) continue;
        // operator[] creates the list on the first listen; event is moved only here because the
        // loop returns right after.
        auto& ids = record->page_listeners[std::move(event)];
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        return {};
    }
    return support::fail(window_gone_text(webview_label));
}

// Unknown labels, events or ids are ignored. An event's entry is erased once its last id is gone.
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

}  // namespace shell::detail
