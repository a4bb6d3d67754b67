// What the X server holds for a window: the hints a window manager reads.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

namespace shell_gtk_test {

unsigned long xid_of(GtkWindow* window);

// The atom names of the window's _NET_WM_STATE property (e.g. "_NET_WM_STATE_ABOVE").
std::vector<std::string> net_wm_states(GtkWindow* window);

// The window's _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
struct MotifHints {
    long flags = 0, functions = 0, decorations = 0;
};
std::optional<MotifHints> motif_hints(GtkWindow* window);

// Depth of the X window's visual (32 for a window with an alpha channel).
int x_depth(GtkWindow* window);

}  // namespace shell_gtk_test
