/*
 * Keeps a weak pointer to the window's link as data on the webview; window_link_of locks it, so a
 * helper that holds only the view gets null once the window's last owning pointer is gone.
 */
#include "shell/gtk/window_link.h"

namespace shell::gtk {

namespace {
constexpr const char* kLinkKey = "shell-window-link";
}

void attach_window_link(WebKitWebView* webview, const std::shared_ptr<WindowLink>& link) {
    g_object_set_data_full(G_OBJECT(webview), kLinkKey, new std::weak_ptr<WindowLink>(link),
                           [](gpointer p) { delete static_cast<std::weak_ptr<WindowLink>*>(p); });
}

std::shared_ptr<WindowLink> window_link_of(WebKitWebView* webview) {
    if (!webview) return nullptr;
    auto* weak = static_cast<std::weak_ptr<WindowLink>*>(g_object_get_data(G_OBJECT(webview), kLinkKey));
    return weak ? weak->lock() : nullptr;
}

}  // namespace shell::gtk
