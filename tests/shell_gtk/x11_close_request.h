// Asks a window to close the way a window manager does: a WM_DELETE_WINDOW client message, sent over a
// connection of its own to the X server.
#pragma once

namespace shell_gtk_test {

// False when the display cannot be opened.
bool send_close_request(unsigned long xid);

}  // namespace shell_gtk_test
