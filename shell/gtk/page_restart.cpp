#include "shell/gtk/page_restart.h"

#include <utility>

#include "shell/gtk/gtk_backend_options.h"
#include "shell/gtk/session_of_addresses.h"
#include "support/process/log_line.h"

namespace shell::gtk {

using support::glib::GBytesPtr;
using support::glib::GUniquePtr;

namespace {

std::string nonempty_or(const char* text, const std::string& otherwise) {
    return text && *text ? text : otherwise;
}

// Whether a request may carry a body to a server: any HTTP method but GET and HEAD (a form's POST, also
// after a 307 or 308 that keeps it). WebKit tells no method for other schemes; a body held for one of them
// (the client's own pages, files) would go nowhere outside the client.
bool may_carry_body(WebKitURIRequest* request) {
    const char* method = request ? webkit_uri_request_get_http_method(request) : nullptr;
    return method && g_ascii_strcasecmp(method, "GET") != 0 && g_ascii_strcasecmp(method, "HEAD") != 0;
}

}  // namespace

ReloadBound::Clock::duration ReloadBound::wait_at(Clock::time_point now) const {
    if (static_cast<int>(recent_.size()) < max_reloads_) return Clock::duration::zero();
    const Clock::time_point allowed = recent_.front() + span_;
    return allowed > now ? allowed - now : Clock::duration::zero();
}

void ReloadBound::record(Clock::time_point when) {
    recent_.push_back(when);
    while (static_cast<int>(recent_.size()) > max_reloads_) recent_.pop_front();
}

std::string page_process_ended_line(std::string_view tag, std::string_view window_label,
                                    WebKitWebProcessTerminationReason reason,
                                    ReloadBound::Clock::duration wait) {
    std::string line =
        "[" + std::string(tag) + "] the web process of window `" + std::string(window_label) + "` ";
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            line += "crashed";
            break;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            line += "exceeded its memory limit";
            break;
        default:
            line += "ended";
            break;
    }
    line += "; its page is loaded again";
    if (wait > ReloadBound::Clock::duration::zero())
        line += " in " + std::to_string(std::chrono::ceil<std::chrono::seconds>(wait).count()) + " s";
    return line;
}

PageRestart::PageRestart(WebKitWebView* view, std::string window_label, std::string start_url,
                         std::chrono::milliseconds span, std::string diagnostic_tag)
    : view_(view),
      window_label_(std::move(window_label)),
      start_url_(std::move(start_url)),
      diagnostic_tag_(std::move(diagnostic_tag)),
      bound_(kMaxPageReloads, span),
      decide_policy_(
          view, g_signal_connect(view, "decide-policy", G_CALLBACK(&PageRestart::on_decide_policy), this)) {}

void PageRestart::process_ended(WebKitWebProcessTerminationReason reason) {
    const ReloadBound::Clock::duration wait = bound_.wait_at(ReloadBound::Clock::now());
    // Without a tag of its own the line is tagged with the name GTK's start-up gives the program when
    // nobody named it: its file's name.
    std::string_view tag = diagnostic_tag_;
    if (const char* program = g_get_prgname(); tag.empty() && program) tag = program;
    support::process::log_line(page_process_ended_line(tag, window_label_, reason, wait));
    if (wait == ReloadBound::Clock::duration::zero()) {
        reload();
        return;
    }
    // A reload already held (a page loaded into the view by other means has ended too) stays as it is:
    // it comes when the bound allows, as this one would.
    if (due_) return;
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    GSource* source = g_timeout_source_new(static_cast<guint>(milliseconds));
    g_source_set_callback(source, &PageRestart::on_due, this, nullptr);
    g_source_attach(source, nullptr);
    due_ = support::glib::AttachedSource(source);
}

void PageRestart::reload() {
    due_.reset();
    bound_.record(ReloadBound::Clock::now());
    // WebKit reloads the current item of the back-forward list in a new web process; without one (nothing
    // was committed yet) a reload would start the process and load nothing.
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
    WebKitBackForwardListItem* current = webkit_back_forward_list_get_current_item(history);
    if (!current) {
        webkit_web_view_load_uri(view_, start_url_.c_str());
        return;
    }
    if (!history_may_hold_bodies_) {
        // Nothing in the history would be sent again: WebKit's reload brings the page back as it was, with
        // its state object and scroll position.
        webkit_web_view_reload(view_);
        return;
    }
    restore_by_addresses(nonempty_or(webkit_back_forward_list_item_get_uri(current), start_url_));
}

void PageRestart::restore_by_addresses(const std::string& current_uri) {
    // WebKit's reload in a new web process loads the current entry as a move through the history, each
    // frame from its own entry and a form's frame with the form's body: sent again, unasked, maybe an
    // order placed twice. A later move onto an entry a POST made would send that body too, WebKit having
    // kept no copy of the page through the end of its process. Which entries hold a body only WebKit's own
    // session tells, and its writer spends about 170 bytes per byte of every state object and body the
    // pages keep, on this thread: seconds and gigabytes for a page with a few MiB in history.state. So the
    // history is given back as its entries' addresses, at the cost of the addresses, and its current entry
    // loaded: every entry by a GET, the history as long as it was, in the same order.
    using SessionPtr = GUniquePtr<WebKitWebViewSessionState, webkit_web_view_session_state_unref>;
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
    const GBytesPtr addresses = session_of_addresses(history);
    const SessionPtr session(addresses ? webkit_web_view_session_state_new(addresses.get()) : nullptr);
    if (!session) {
        // A WebKit that no longer reads this layout: the page shown, at least, sends nothing now.
        webkit_web_view_load_uri(view_, current_uri.c_str());
        return;
    }
    webkit_web_view_restore_session_state(view_, session.get());
    history_may_hold_bodies_ = false;
    if (WebKitBackForwardListItem* current = webkit_back_forward_list_get_current_item(history))
        webkit_web_view_go_to_back_forward_list_item(view_, current);
    else
        webkit_web_view_load_uri(view_, current_uri.c_str());
}

gboolean PageRestart::on_due(gpointer self) {
    static_cast<PageRestart*>(self)->reload();
    return G_SOURCE_REMOVE;
}

gboolean PageRestart::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
    // Every frame's navigations come here, a form's POST first as its navigation action and then as the
    // answer's response decision, whose request is the one after any redirect. A new window's action is
    // another view's history.
    WebKitURIRequest* request = nullptr;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        request =
            webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        request = webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    }
    // Seen before it is decided on: a request refused later, or answered by a download, leaves the flag
    // set, which only costs the history its state objects at the next restore.
    if (may_carry_body(request)) static_cast<PageRestart*>(data)->history_may_hold_bodies_ = true;
    return FALSE;  // only watched: the view's other handlers decide
}

}  // namespace shell::gtk
