/*
 * Builds the JSON replies a page's command receives, and sees that each command is answered once.
 * A CommandResponder holds a shared ReplySlot. resolve and reject wrap a value or an error text as
 * {"ok":true,"value":...} or {"ok":false,"error":"..."} and hand it to the slot. A responder that
 * is destroyed or overwritten while its slot is still unanswered sends an error instead. The slot
 * delivers its reply on the main thread.
 */
#include "shell/command.h"

#include "shell/src/reply_slot.h"
#include "shell/src/runtime.h"
#include "support/json/json_writer.h"

namespace shell {

namespace detail {

// Only the first answer goes out. The flag is set and the callback is moved out under the lock,
// and the callback runs after the lock is released, so it never runs with mutex_ held.
void ReplySlot::answer(std::string reply_json) {
    std::function<void(std::string)> deliver;
    {
        std::lock_guard lock(mutex_);
        if (answered_) return;
        answered_ = true;
        deliver = std::move(reply);
    }
    if (!deliver) return;
    // With no runtime, or when already on the main thread, the reply is delivered directly;
    // otherwise it is posted there.
    if (!runtime || runtime->on_main_thread()) {
        deliver(std::move(reply_json));
        return;
    }
    auto status = runtime->run_on_main_thread(
        [deliver = std::move(deliver), json = std::move(reply_json)]() mutable { deliver(std::move(json)); });
    (void)status;  // the loop is gone: so is the page that waited
}

bool ReplySlot::answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
}

std::string ok_reply(std::string_view value_json) {
    std::string out;
    // The 20 covers the 19-character prefix and the closing brace.
    out.reserve(value_json.size() + 20);
    out += R"({"ok":true,"value":)";
    // Inserted verbatim: the caller must pass JSON text. For example, resolve("null") sends
    // {"ok":true,"value":null}.
    out += value_json;
    out += '}';
    return out;
}

std::string error_reply(std::string_view error_text) {
    std::string out = R"({"ok":false,"error":)";
    support::json::append_json_string(out, error_text);
    out += '}';
    return out;
}

}  // namespace detail

CommandResponder& CommandResponder::operator=(CommandResponder&& other) noexcept {
    if (this != &other) {
        // The slot being replaced gets the unanswered error first, so moving another responder in
        // does not leave its page waiting.
        if (slot_ && !slot_->answered())
            slot_->answer(detail::error_reply(command_unanswered_text(slot_->command)));
        slot_ = std::move(other.slot_);
    }
    return *this;
}

CommandResponder::~CommandResponder() {
    if (slot_ && !slot_->answered())
        slot_->answer(detail::error_reply(command_unanswered_text(slot_->command)));
}

void CommandResponder::resolve(std::string json_text) {
    if (slot_) slot_->answer(detail::ok_reply(json_text));
}

void CommandResponder::reject(std::string error_text) {
    if (slot_) slot_->answer(detail::error_reply(error_text));
}

bool CommandResponder::answered() const { return slot_ && slot_->answered(); }

void resolve_command(CommandResponder& responder, support::Result<std::string> answer) {
    if (answer) {
        responder.resolve(std::move(answer).value());
    } else {
        responder.reject(std::move(answer).error());
    }
}

std::string command_not_found_text(std::string_view key) {
    return "Command " + std::string(key) + " not found";
}

std::string command_unanswered_text(std::string_view command) {
    return "Command " + std::string(command) + " ended without an answer";
}

}  // namespace shell
