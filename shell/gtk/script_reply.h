// Answers to the page's script messages.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace shell::gtk {

// A function that answers the promise of the message `message` once with a JSON text (handed to the page
// as a string). It holds the reply until called or dropped; a reply dropped unanswered makes WebKit resolve
// the page's promise with undefined. Main thread only.
std::function<void(std::string json)> make_script_reply(JSCValue* message, WebKitScriptMessageReply* reply);

}  // namespace shell::gtk
