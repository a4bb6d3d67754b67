/*
 * Opens and inspects the update page for tests. open_update_page stores the offer in the shared
 * app state, asks the app to show the update window, then waits for the window, its webview and
 * the page load. It then re-sends a probe progress event until the page's progress label echoes
 * it, which shows the page's listeners are in place. update_page_state reads the visible DOM state
 * in one script run, and wait_label and emit_until_label poll the label while pumping the main
 * loop. Each failing step adds a test failure and returns null or false.
 */
#include "tests/app_gtk/update_page_fixture.h"

#include <gtest/gtest.h>

#include "app/src/updater/update_window.h"

namespace app_gtk_test {

namespace {

// A "shown" field needs both the 'show' class and a computed display other than none, so a class
// without visible effect still reads false.
constexpr std::string_view kStateScript = R"JS((function () {
  function byId(id) { return document.getElementById(id); }
  return {
    title: byId('title').textContent,
    content: byId('content').textContent,
    button: byId('primaryBtn').textContent,
    disabled: byId('primaryBtn').disabled,
    progress_shown: byId('progressWrap').classList.contains('show') &&
        getComputedStyle(byId('progressWrap')).display !== 'none',
    error_shown: byId('error').classList.contains('show') && getComputedStyle(byId('error')).display !== 'none',
    error: byId('error').textContent,
    hint: byId('hint').textContent,
    label: byId('progressLabel').textContent,
    percent: byId('progressPct').textContent,
    indeterminate: byId('bar').classList.contains('indeterminate'),
    fill: byId('barFill').style.width,
    downloading_card: byId('card').classList.contains('is-downloading'),
    height: window.innerHeight
  };
})())JS";

// A progress payload that no test row produces: its label tells that the listeners are in place.
constexpr std::string_view kProbePayload = R"({"downloaded":3,"total":0,"percent":0})";
constexpr std::string_view kProbeLabel = "已下载 3 B";

// Returns an empty string when evaluation fails or the label is not a string, so the waits keep
// polling instead of throwing.
std::string label_of(WebKitWebView* view) {
    auto label = eval_json(view, "document.getElementById('progressLabel').textContent");
    return label && label->is_string() ? label->get<std::string>() : std::string();
}

}  // namespace

// Replaces any stored offer; nullopt clears it, so a later start finds no offer.
void store_offer(Session& session, std::optional<client_kavo_lib::PendingUpdate> offer) {
    auto slot = session.handle.state<client_kavo_lib::AppState>().pending_update.lock();
    *slot = std::move(offer);
}

WebKitWebView* open_update_page(Session& session, client_kavo_lib::PendingUpdate offer) {
    store_offer(session, std::move(offer));
    client_kavo_lib::show_update_window(session.handle.clone());
    GtkWindow* window = wait_for_window(update_window);
    WebKitWebView* view = webview_of(window);
    if (!view) {
        ADD_FAILURE() << "the update window did not appear";
        return nullptr;
    }
    if (!wait_loaded(view, "app://localhost/update.html")) {
        ADD_FAILURE() << "the update page did not load";
        return nullptr;
    }
    // An event emitted before the page's listeners exist is lost, so the probe is re-sent until
    // its label appears.
    if (!emit_until_label(session, view, "update-progress", std::string(kProbePayload),
                          std::string(kProbeLabel))) {
        ADD_FAILURE() << "the update page never registered its event listeners";
        return nullptr;
    }
    return view;
}

nlohmann::json update_page_state(WebKitWebView* view) {
    auto state = eval_json(view, kStateScript);
    // Returns null JSON when evaluation fails, so comparisons with expected values fail instead of
    // throwing.
    return state ? *state : nlohmann::json();
}

bool wait_label(WebKitWebView* view, const std::string& label, std::chrono::milliseconds timeout) {
    return pump_until([&] { return label_of(view) == label; }, timeout);
}

bool emit_until_label(Session& session, WebKitWebView* view, std::string_view event,
                      const std::string& payload, const std::string& expected_label) {
    // Each attempt waits 300 ms for the label, so the 15 s budget allows about 50 emissions.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        // A failed emit ends the loop at once with a test failure instead of retrying.
        if (auto sent = session.handle.emit_event(event, payload); !sent) {
            ADD_FAILURE() << "emit " << event << ": " << sent.error();
            return false;
        }
        if (wait_label(view, expected_label, 300ms)) return true;
    }
    return false;
}

}  // namespace app_gtk_test
