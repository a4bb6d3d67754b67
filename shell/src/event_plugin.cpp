// The "event" plugin: pages listen to events (listen, unlisten) and send them (emit, emit_to).
#include <nlohmann/json.hpp>

#include "shell/command.h"
#include "shell/src/builtin_plugins.h"
#include "shell/src/plugin_args.h"
#include "shell/src/runtime.h"

namespace shell::detail {

namespace {

// Payloads from pages are written back to JSON text; invalid UTF-8 cannot come from a parsed message, but
// replacing it keeps the writer from throwing.
std::string payload_text(const std::optional<nlohmann::json>& payload) {
    // A missing payload is sent as JSON null.
    if (!payload) return "null";
    // Compact output (indent -1), with invalid UTF-8 replaced rather than thrown on.
    return payload->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// emit_to's target: a label, or an object naming one ({"label": ...}); anything else reaches every webview.
std::string target_label(const nlohmann::json& target) {
    // For example, "main" and {"label":"main"} both give main. A number, or an object without a
    // string label, gives an empty label, and emit treats an empty label as every webview.
    if (target.is_string()) return target.get<std::string>();
    if (target.is_object()) {
        auto label = target.find("label");
        if (label != target.end() && label->is_string()) return label->get<std::string>();
    }
    return {};
}

// Serves the four event commands. Any other name returns false, so the dispatcher answers "not
// found". Each handler answers its responder on every path: it rejects with the argument or
// runtime error, or resolves.
class EventPlugin final : public Plugin {
  public:
    std::string_view name() const override { return kEventPluginName; }

    bool handle_command(std::string_view command, CommandCall& call) override {
        if (command == "listen") {
            listen(call);
        } else if (command == "unlisten") {
            unlisten(call);
        } else if (command == "emit") {
            emit(call, false);
        } else if (command == "emit_to") {
            emit(call, true);
        } else {
            return false;
        }
        return true;
    }

  private:
    // Registers the page's handler id for the event on the calling webview, and resolves with that
    // id as a JSON number.
    static void listen(CommandCall& call) {
        auto event = command_arg_string(call, "event");
        if (!event) return call.responder.reject(std::move(event).error());
        auto id = arg_u64(call, "handler");
        if (!id) return call.responder.reject(std::move(id).error());
        auto listening = Runtime::of(call.webview)->listen_page(call.webview.label(), *event, *id);
        if (!listening) return call.responder.reject(std::move(listening).error());
        call.responder.resolve(std::to_string(*id));
    }

    // Resolves even when nothing was registered, because unlisten_page ignores unknown entries.
    static void unlisten(CommandCall& call) {
        auto event = command_arg_string(call, "event");
        if (!event) return call.responder.reject(std::move(event).error());
        auto id = arg_u64(call, "eventId");
        if (!id) return call.responder.reject(std::move(id).error());
        Runtime::of(call.webview)->unlisten_page(call.webview.label(), *event, *id);
        call.responder.resolve("null");
    }

    // emit reaches every webview listening to the event. emit_to requires a target, and a target
    // that yields no label also reaches every webview.
    static void emit(CommandCall& call, bool targeted) {
        auto event = command_arg_string(call, "event");
        if (!event) return call.responder.reject(std::move(event).error());
        auto payload = optional_arg(call, "payload");
        if (!payload) return call.responder.reject(std::move(payload).error());
        std::string target;
        if (targeted) {
            auto given = required_arg(call, "target");
            if (!given) return call.responder.reject(std::move(given).error());
            target = target_label(*given);
        }
        // Runtime::emit's errors become the rejection: an invalid event name, a payload that is
        // not JSON, or a failed post.
        auto sent = Runtime::of(call.webview)->emit(*event, payload_text(*payload), target);
        if (!sent) return call.responder.reject(std::move(sent).error());
        call.responder.resolve("null");
    }
};

}  // namespace

std::shared_ptr<Plugin> make_event_plugin() { return std::make_shared<EventPlugin>(); }

}  // namespace shell::detail
