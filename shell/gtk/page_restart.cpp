#include "shell/gtk/page_restart.h"

#include <utility>

#include "shell/gtk/gtk_backend_options.h"
#include "shell/gtk/session_without_bodies.h"
#include "support/process/log_line.h"

namespace shell::gtk {

using support::glib::GBytesPtr;
using support::glib::GUniquePtr;

namespace {

std::string nonempty_or(const char* text, const std::string& otherwise) {
    return text && *text ? text : otherwise;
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
          view, g_signal_connect(view, "decide-policy", G_CALLBACK(&PageRestart::on_decide_policy), this)),
      load_changed_(
          view, g_signal_connect(view, "load-changed", G_CALLBACK(&PageRestart::on_load_changed), this)) {}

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
    const std::string current_uri = nonempty_or(webkit_back_forward_list_item_get_uri(current), start_url_);
    switch (restore_without_bodies()) {
        case Restore::done:
            return;
        case Restore::no_bodies:
            // Nothing in the history would be sent again: WebKit's reload brings the page back as it was.
            webkit_web_view_reload(view_);
            return;
        case Restore::lost_current:
            webkit_web_view_load_uri(view_, current_uri.c_str());
            return;
        case Restore::unknown_session:
            break;
    }
    // A session this cannot rewrite: at least the document shown never sends its form again. WebKit's
    // reload would repeat its request, body included, so a document that came from a POST, or that
    // committed without an answer of its own (WebKit kept it from an earlier visit, maybe one a POST made),
    // is loaded from its address instead, which asks for nothing but the page.
    if (committed_ == Request::other)
        webkit_web_view_reload(view_);
    else
        webkit_web_view_load_uri(view_, current_uri.c_str());
}

PageRestart::Restore PageRestart::restore_without_bodies() {
    // WebKit's reload in a new web process loads the current entry as a move through the history, each
    // frame from its own entry and a form's frame with the form's body: sent again, unasked, maybe an
    // order placed twice. A later move onto an entry a POST made would send that body too, WebKit having
    // kept no copy of the page through the end of its process. So the history is given back to the view
    // with every body dropped, and its current entry loaded: every frame by a GET of its address, the
    // history as long as it was, in the same order.
    using SessionPtr = GUniquePtr<WebKitWebViewSessionState, webkit_web_view_session_state_unref>;
    SessionPtr session(webkit_web_view_get_session_state(view_));
    GBytesPtr serialized(webkit_web_view_session_state_serialize(session.get()));
    SessionWithoutBodies rewritten = session_without_bodies(serialized.get());
    if (!rewritten.data) return Restore::unknown_session;
    if (rewritten.bodies_dropped == 0) return Restore::no_bodies;
    SessionPtr restored(webkit_web_view_session_state_new(rewritten.data.get()));
    if (!restored) return Restore::unknown_session;
    webkit_web_view_restore_session_state(view_, restored.get());
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
    WebKitBackForwardListItem* current = webkit_back_forward_list_get_current_item(history);
    if (!current) return Restore::lost_current;
    webkit_web_view_go_to_back_forward_list_item(view_, current);
    return Restore::done;
}

gboolean PageRestart::on_due(gpointer self) {
    static_cast<PageRestart*>(self)->reload();
    return G_SOURCE_REMOVE;
}

gboolean PageRestart::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Only a load's final answer is decided on, redirects being followed before it: after a 303 that
    // answered a POST, the request is the redirected GET.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* method =
        webkit_uri_request_get_http_method(webkit_response_policy_decision_get_request(response));
    const bool post = method && g_ascii_strcasecmp(method, "POST") == 0;
    static_cast<PageRestart*>(data)->loading_ = post ? Request::post : Request::other;
    return FALSE;  // only watched: the view's other handlers decide
}

void PageRestart::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& self = *static_cast<PageRestart*>(data);
    // Each load starts unseen, so that the answer of a load that never committed is not taken for the
    // next document's.
    if (event == WEBKIT_LOAD_STARTED) self.loading_ = Request::unseen;
    if (event == WEBKIT_LOAD_COMMITTED) self.committed_ = std::exchange(self.loading_, Request::unseen);
}

}  // namespace shell::gtk
