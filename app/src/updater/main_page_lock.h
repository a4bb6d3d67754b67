// While a forced update is on offer the main window is dimmed, its input blocked, and its focus handed to
// the update window.
#pragma once

#include <string_view>

#include "shell/client_handle.h"

namespace client_kavo_lib {

// Evaluated once in the document the main webview shows (before its first document has committed, in that
// first document); guarded by window.__kavoUpdateLock.
extern const std::string_view update_lock_script;

// Locks the page of the "main" window and registers redirect_focus_to_update on it. Nothing without a
// "main" window.
void lock_main_for_update(const shell::ClientHandle& handle);

// The main window's focus listener: focus gained on "main" focuses "update", when it exists.
void redirect_focus_to_update(const shell::ClientHandle& handle, const shell::WindowSignal& signal);

}  // namespace client_kavo_lib
