#include "shell/gtk/script_reply.h"

#include <memory>
#include <utility>

#include "support/glib/glib_ptr.h"

namespace shell::gtk {

using support::glib::GObjectPtr;

std::function<void(std::string json)> make_script_reply(JSCValue* message, WebKitScriptMessageReply* reply) {
    // The answer is made in the JavaScript context the message's value lives in. A value from any other
    // context (one of the shell's own, say) corrupts the engine's heap once many answers are made.
    auto context = GObjectPtr<JSCContext>::ref(jsc_value_get_context(message));
    std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                   webkit_script_message_reply_unref);
    return [context = std::move(context), held = std::move(held)](std::string json) {
        GObjectPtr<JSCValue> answer(jsc_value_new_string(context.get(), json.c_str()));
        webkit_script_message_reply_return_value(held.get(), answer.get());
    };
}

}  // namespace shell::gtk
