// What a webview's long-lived helpers (downloads in flight) may reach of its window.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/backend.h"

namespace shell::gtk {

// Owned by the window; helpers keep a weak reference, so that nothing reaches the core's WindowEvents
// once the window is destroyed or torn down.
struct WindowLink {
    WindowEvents* events = nullptr;
};

// Attaches the window's link to its webview (the webview holds a weak reference only).
void attach_window_link(WebKitWebView* webview, const std::shared_ptr<WindowLink>& link);
// The link of the window that shows the webview, or null when it is gone (or the view is not ours).
std::shared_ptr<WindowLink> window_link_of(WebKitWebView* webview);

}  // namespace shell::gtk
