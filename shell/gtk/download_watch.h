// Downloads of every webview of a web context, reported to the window that started them.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>

#include "support/glib/glib_ptr.h"

namespace shell::gtk {

// Connects to the context's download-started signal for the life of the returned connection. Each
// download asks its window's WindowEvents for a destination (cancelled when none is given, or when the
// destination is taken and not the handler's reservation), is written in a folder of its own beside it
// (StagedDownload) and moved there when complete, and reports its end exactly once: WebKit's failed +
// finished pair becomes one finished(false). A download whose window is gone by then reports nothing; one
// that belongs to no window of ours is cancelled.
support::glib::SignalConnection watch_downloads(WebKitWebContext* context);

// The file name a download proposes, reduced to one plain path component, so that a server's suggested
// name can never point outside the download folder. Empty when nothing usable is left: the proposed
// destination is then the folder itself, and the download handler decides the name.
std::filesystem::path safe_download_name(std::string_view suggested);

// The folder proposed for downloads: the user's download folder, else "Downloads" in the home folder.
std::filesystem::path default_download_folder();

}  // namespace shell::gtk
