// Command routing: a page's message, checked for the process key and the permission tables, goes to the
// plugin its key names or to the application's command handler.
#include <nlohmann/json.hpp>

#include "shell/page_api.h"
#include "shell/src/reply_slot.h"
#include "shell/src/runtime.h"
#include "support/json/command_args.h"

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

// Whether the message begins as the port writes it (keyed_bridge_message), with our key.
bool starts_with_key(std::string_view body, std::string_view key) {
    const std::size_t key_end = kKeyedMessageStart.size() + key.size();
    if (body.size() < key_end || !body.starts_with(kKeyedMessageStart) ||
        !body.substr(key_end).starts_with(kKeyedMessageKeyEnd))
        return false;
    return same_key(body.substr(kKeyedMessageStart.size(), key.size()), key);
}

}  // namespace

CallingPage Runtime::calling_page(const WindowRecord& record) const {
    std::string url = record.window ? record.window->current_url() : std::string();
    if (is_local_page_url(url)) return CallingPage::local_page();
    auto parsed = support::url::Url::parse(url);
    if (!parsed) return CallingPage{};
    return CallingPage::remote(std::move(*parsed));
}

void Runtime::handle_message(const std::shared_ptr<WindowRecord>& record, std::string_view body,
                             std::function<void(std::string)> reply) {
    // The port refuses larger messages before they leave the web process; one that arrives all the same is
    // not parsed. Only its key, which the port puts first, is read: a message without it gets no answer.
    if (body.size() > max_keyed_bridge_message_bytes(key_.size())) {
        if (starts_with_key(body, key_)) reply(error_reply(kBridgeMessageTooLargeText));
        return;
    }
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
        auto checked =
            support::json::check_command_args_depth(std::get<nlohmann::json>(call.args.value), call.command);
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

}  // namespace shell::detail
