// Answers to the messages of the bridge's port (see shell/gtk/web_process/bridge_port.cpp).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace shell::gtk {

// A function that answers `message` once with a JSON text, which the port hands to the page API. It holds
// the message until called or dropped; a message dropped unanswered leaves the page's call unanswered.
// Main thread only.
std::function<void(std::string json)> make_bridge_message_reply(WebKitUserMessage* message);

}  // namespace shell::gtk
