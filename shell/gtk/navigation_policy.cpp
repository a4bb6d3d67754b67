#include "shell/gtk/navigation_policy.h"

#include <array>
#include <string_view>

#include "shell/asset_protocol.h"

namespace shell::gtk {

namespace {

// Whether a webview of the shell can show a page of this scheme (given in lower case): the web's own
// schemes, the ones WebKit serves itself, and the shell's asset scheme. Any other scheme ("mailto",
// "tel", a program's own) would only replace the page with WebKit's error page.
bool webview_shows_scheme(std::string_view scheme) {
    // "javascript" runs in the page rather than navigating; it is the page's own business.
    static constexpr std::array<std::string_view, 9> kShown = {
        "http", "https", "file", "data", "blob", "about", "javascript",
        // Served by WebKit itself: GResource files and its PDF viewer.
        "resource", "webkit-pdfjs-viewer"};
    if (scheme == kAssetScheme) return true;
    for (std::string_view shown : kShown) {
        if (scheme == shown) return true;
    }
    return false;
}

}  // namespace

bool refuse_unshowable_navigation(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // A URL without a scheme is WebKit's to judge. The scheme comes back in lower case.
    const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
    if (!scheme || webview_shows_scheme(scheme)) return false;
    webkit_policy_decision_ignore(decision);
    return true;
}

}  // namespace shell::gtk
