#include "shell/gtk/script_reply.h"

#include <memory>
#include <utility>

#include "support/glib/glib_ptr.h"

namespace shell::gtk {

using support::glib::GObjectPtr;

namespace {

// The JavaScript context the answers are made in: one for the whole process, made on first use and
// never released, because tearing down a JavaScriptCore VM can block for good waiting on its helper
// threads.
JSCContext* reply_context() {
    static JSCContext* const context = jsc_context_new();
    return context;
}

}  // namespace

std::function<void(std::string json)> make_script_reply(WebKitScriptMessageReply* reply) {
    std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                   webkit_script_message_reply_unref);
    return [held = std::move(held)](std::string json) {
        GObjectPtr<JSCValue> answer(jsc_value_new_string(reply_context(), json.c_str()));
        webkit_script_message_reply_return_value(held.get(), answer.get());
    };
}

}  // namespace shell::gtk
