// The one answer of a command call, shared by every responder of the call.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace shell::detail {

class Runtime;

struct ReplySlot {
    ReplySlot(std::shared_ptr<Runtime> runtime, std::string command, std::function<void(std::string)> reply)
        : runtime(std::move(runtime)), command(std::move(command)), reply(std::move(reply)) {}

    // Sends the reply JSON to the page unless the call has been answered already. Off the main thread the
    // reply is carried there; when that fails the answer is lost with the loop.
    void answer(std::string reply_json);
    bool answered() const;

    std::shared_ptr<Runtime> runtime;
    std::string command;

  private:
    mutable std::mutex mutex_;
    bool answered_ = false;
    std::function<void(std::string)> reply;
};

// {"ok":true,"value":<json>} and {"ok":false,"error":"<text>"}.
std::string ok_reply(std::string_view value_json);
std::string error_reply(std::string_view error_text);

}  // namespace shell::detail
