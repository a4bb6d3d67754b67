// A view's session as WebKit serializes it (webkit_web_view_session_state_serialize): its back-forward list,
// each entry with the state of its frames. An entry that a form's POST made keeps the form's body, which
// WebKit sends again whenever it loads the entry anew, in the main frame or in any frame.
#pragma once

#include <glib.h>

#include <cstddef>

#include "support/glib/glib_ptr.h"

namespace shell::gtk {

// Frames nested deeper than this in an entry lose their own states in session_without_bodies: each such
// frame would load its document afresh, as its parent names it. WebKit loads no frame deeper than 31 below
// its page, so no session it writes reaches the bound; it keeps the work and the stack of a rewrite bounded
// whatever the data, and the result within the nesting that GVariant, and so WebKit's reader, takes.
inline constexpr int kMaxSessionFrameDepth = 32;

struct SessionWithoutBodies {
    // The session with every request body dropped, in every entry and every frame, all else as it was:
    // WebKit loads each entry with a GET of its address. Null when the data is not a session of a form
    // this knows (versions 1 and 2, which WebKitGTK writes from 2.40 on).
    support::glib::GBytesPtr data;
    std::size_t bodies_dropped = 0;
};

SessionWithoutBodies session_without_bodies(GBytes* serialized);

}  // namespace shell::gtk
