// Which navigations a webview of the shell starts.
#pragma once

#include <webkit2/webkit2.h>

namespace shell::gtk {

// For a navigation-action decision: a navigation to a URL of a scheme the webview cannot show is not
// started (ignored), so the page stays as it is. True when the decision was taken here; false leaves it
// to WebKit.
bool refuse_unshowable_navigation(WebKitPolicyDecision* decision);

}  // namespace shell::gtk
