// Which navigations a webview of the shell starts.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace shell::gtk {

// Whether a webview of the shell can show a page of this scheme (given in lower case): the web's own
// schemes, the ones WebKit serves itself, and the shell's asset scheme. Any other scheme ("mailto",
// "tel", a program's own) would only replace the page with WebKit's error page.
bool webview_shows_scheme(std::string_view scheme);

// For a navigation-action decision: a navigation to a URL of a scheme the webview cannot show is not
// started (ignored), so the page stays as it is. True when the decision was taken here; false leaves it
// to WebKit.
bool refuse_unshowable_navigation(WebKitPolicyDecision* decision);

}  // namespace shell::gtk
