#include "shell/gtk/bridge_message_reply.h"

#include <memory>
#include <utility>

#include "shell/page_api.h"
#include "support/unicode/utf8.h"

namespace shell::gtk {

std::function<void(std::string json)> make_bridge_message_reply(WebKitUserMessage* message) {
    std::shared_ptr<WebKitUserMessage> held(WEBKIT_USER_MESSAGE(g_object_ref(message)), g_object_unref);
    return [held = std::move(held)](std::string json) {
        // A message's text must be UTF-8; an answer that is not (bytes a command passed on) reaches the
        // page with the bad sequences replaced.
        if (!support::unicode::is_valid_utf8(json)) {
            std::string valid;
            support::unicode::append_utf8_replacing_errors(json, valid);
            json = std::move(valid);
        }
        webkit_user_message_send_reply(
            held.get(),
            webkit_user_message_new(kBridgeMessageName.data(), g_variant_new_string(json.c_str())));
    };
}

}  // namespace shell::gtk
