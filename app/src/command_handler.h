// The client's page commands: print_page, open_external_url, get_update_info, start_update_download,
// resize_update_window.
#pragma once

#include "shell/command.h"

namespace client_kavo_lib {

inline constexpr std::string_view kUpdateWindowLabel = "update";
inline constexpr double kUpdateWindowWidth = 400;
inline constexpr double kUpdateWindowHeight = 220;
inline constexpr double kUpdateWindowHeightWithProgress = 248;

// Answers each of the five commands exactly once and returns true; declines any other name.
bool dispatch_command(shell::CommandCall& call);

}  // namespace client_kavo_lib
