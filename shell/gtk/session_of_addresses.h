// A view's history as a session that WebKit reads back (webkit_web_view_session_state_new), made only of what
// its back-forward list shows of each entry: the entry's URI, original URI and title.
//
// WebKit's own session (webkit_web_view_get_session_state, serialized) holds each entry's frames, form
// state, state object and request body, and its writer spends about 170 bytes per byte of every state object
// and body a page keeps; this one costs what the list's addresses and titles hold. Restored and its current
// entry loaded, every entry loads with a GET of its address, its frames as its document names them, without
// state object or scroll position, and sends no request body, now or on a later move through the history.
#pragma once

#include <webkit2/webkit2.h>

#include "support/glib/glib_ptr.h"

namespace shell::gtk {

// The entries in the list's order, the current one current. Null when the list has no current entry.
support::glib::GBytesPtr session_of_addresses(WebKitBackForwardList* history);

}  // namespace shell::gtk
