// The update window with the real update page, opened the way the version check opens it, and the page's
// visible state read back from its DOM.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "app/src/app_state.h"
#include "tests/app_gtk/gtk_client.h"

namespace app_gtk_test {

// Stores the offer as the version check does and runs the update window's task on the main thread. Returns
// the update page's webview once the page has booted: texts fetched and its event listeners registered.
// The listeners are known to be in place when a probing "update-progress" shows in the (hidden) progress
// label, which then reads "已下载 3 B". Null (and a test failure) when that does not happen in time.
WebKitWebView* open_update_page(Session& session, client_kavo_lib::PendingUpdate offer);

// The stored offer: set, or (nullopt) removed.
void store_offer(Session& session, std::optional<client_kavo_lib::PendingUpdate> offer);

// What the update page shows: {title, content, button, disabled, progress_shown, error_shown, error, hint,
// label, percent, indeterminate, fill, downloading_card, height}.
nlohmann::json update_page_state(WebKitWebView* view);

// Emits the event and pumps until the page shows `expected_label` in its progress label; for events whose
// effect is only known by its outcome. Emits again when a delivery has not shown after a while (a page that
// was still registering its listeners); the three update events may be delivered more than once.
bool emit_until_label(Session& session, WebKitWebView* view, std::string_view event,
                      const std::string& payload, const std::string& expected_label);

// Pumps until the page's progress label reads `label`.
bool wait_label(WebKitWebView* view, const std::string& label, std::chrono::milliseconds timeout = 15s);

}  // namespace app_gtk_test
