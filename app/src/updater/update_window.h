// The small frameless window that carries a forced update, and its close handling.
#pragma once

#include "app/src/diagnostic_tag.h"
#include "shell/client_handle.h"

namespace client_kavo_lib {

inline constexpr std::string_view kUpdateWindowTitle = "发现新版本";
// Written to standard error when the window cannot be built, followed by why.
inline constexpr std::string_view kShowUpdateWindowFailedLine = tagged_line<"show update window failed: ">;

// Main-thread task: locks the main page, then focuses the existing "update" window or builds it on the
// local page "update.html".
void show_update_window(shell::ClientHandle handle);

// The update window's listener: a close request is vetoed and turned into an exit with status 0.
void handle_update_window_event(const shell::ClientHandle& handle, const shell::WindowSignal& signal);

}  // namespace client_kavo_lib
