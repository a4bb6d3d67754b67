// The plugins every application has: "event" (page listeners and emission) and "app" (application facts).
#pragma once

#include <memory>
#include <string_view>

#include "shell/plugin.h"

namespace shell::detail {

std::shared_ptr<Plugin> make_event_plugin();
std::shared_ptr<Plugin> make_app_plugin();

// Plugin names the shell keeps for itself: the built-in ones and the core plugins it does not provide.
bool is_reserved_plugin_name(std::string_view name);

}  // namespace shell::detail
