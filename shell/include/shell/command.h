// Command calls from pages and their one answer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/window.h"
#include "support/core/result.h"
#include "support/json/command_args.h"

namespace shell {

namespace detail {
struct ReplySlot;
}

// Answers one command call, exactly once: the first answer goes to the page, later ones are ignored.
// A responder that is destroyed unanswered rejects the call with command_unanswered_text(command), so
// that no page promise is ever left hanging. Move-only; may be moved to another thread, and the answer is
// then carried to the main thread.
class CommandResponder {
  public:
    CommandResponder() = default;
    explicit CommandResponder(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
    CommandResponder(CommandResponder&&) noexcept = default;
    CommandResponder& operator=(CommandResponder&& other) noexcept;
    CommandResponder(const CommandResponder&) = delete;
    CommandResponder& operator=(const CommandResponder&) = delete;
    ~CommandResponder();

    // Success with a JSON text ("null" for plain success).
    void resolve(std::string json_text);
    // Failure with a text; the page's promise rejects with it as a string.
    void reject(std::string error_text);
    // Whether this call has been answered (by this or any other responder of the call).
    bool answered() const;

  private:
    std::shared_ptr<detail::ReplySlot> slot_;
};

// One call of a page: the command name (a plugin sees only its own command name, without the key's
// "plugin:<name>|" prefix), its arguments, the calling webview and the responder.
struct CommandCall {
    std::string command;
    support::json::CommandArgs args;
    Webview webview;
    CommandResponder responder;
};

// Resolves with the value or rejects with the error text.
void resolve_command(CommandResponder& responder, support::Result<std::string> answer);
inline void resolve_command(CommandCall& call, support::Result<std::string> answer) {
    resolve_command(call.responder, std::move(answer));
}

// The argument `key` of the call, read by the command-argument reader (texts
// "invalid args `{key}` for command `{command}`: {detail}").
inline support::Result<std::string> command_arg_string(const CommandCall& call, std::string_view key) {
    return support::json::command_arg_string(call.args, call.command, key);
}
inline support::Result<bool> command_arg_bool(const CommandCall& call, std::string_view key) {
    return support::json::command_arg_bool(call.args, call.command, key);
}

// The client's command handler, called on the main thread for every permitted call whose key has no
// "plugin:" prefix. Returns whether it handled the call (whatever the answer); a declined call is rejected
// with command_not_found_text(command).
using CommandHandler = std::function<bool(CommandCall&)>;

// "Command {} not found".
std::string command_not_found_text(std::string_view key);
// The rejection of a handled call whose responder was destroyed unanswered.
std::string command_unanswered_text(std::string_view command);

}  // namespace shell
