// Window icons for GTK.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/context.h"
#include "support/glib/glib_ptr.h"

namespace shell::gtk {

// A pixbuf holding a copy of the icon's pixels; null when the icon is empty or its pixels do not match
// its size.
support::glib::GObjectPtr<GdkPixbuf> pixbuf_of(const WindowIcon& icon);

}  // namespace shell::gtk
