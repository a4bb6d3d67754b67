// A window's page loaded again when its web process has ended on its own: WebKit leaves the view blank
// until it is told to load, and the next load starts a new web process.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

#include "support/glib/glib_ptr.h"

namespace shell::gtk {

// At most `max_reloads` reloads in any span of `span`: when the last `max_reloads` reloads all lie within
// the span before a moment, the next one waits until the oldest of them is `span` old.
class ReloadBound {
  public:
    using Clock = std::chrono::steady_clock;

    ReloadBound(int max_reloads, Clock::duration span) : max_reloads_(max_reloads), span_(span) {}

    // Zero when a reload may happen at `now`, else how long until one may.
    Clock::duration wait_at(Clock::time_point now) const;
    void record(Clock::time_point when);

  private:
    int max_reloads_;
    Clock::duration span_;
    std::deque<Clock::time_point> recent_;  // the latest reloads, oldest first, at most max_reloads_
};

// The diagnostic line for a web process that ended for `reason`: "[<tag>] the web process of window
// `<label>` crashed; its page is loaded again", with " in <n> s" when the reload waits. No URL: a page's
// URL may carry a password.
std::string page_process_ended_line(std::string_view tag, std::string_view window_label,
                                    WebKitWebProcessTerminationReason reason,
                                    ReloadBound::Clock::duration wait);

// Loads a view's page again after its web process ended, within the bound of kMaxPageReloads in `span`.
// The page is the one the view showed (its back-forward list's current item, which WebKit loads again in a
// new process, each frame as it was); a view that never committed a document loads its start URL. No
// request body is sent again, now or on a later move through the history: once a request that may carry
// one has made an entry, the history is given back to the view as its entries' addresses only and its
// current entry loaded, every entry then by a GET (see session_of_addresses.h). The view's navigations are
// watched in its `decide-policy`, so this object must be made before any handler of that signal that may
// end its emission. A reload that has to wait is a timeout of the default main context, removed with this
// object. Its lines are tagged with `diagnostic_tag`, or with GLib's program name when that is empty.
class PageRestart {
  public:
    PageRestart(WebKitWebView* view, std::string window_label, std::string start_url,
                std::chrono::milliseconds span, std::string diagnostic_tag);

    PageRestart(const PageRestart&) = delete;
    PageRestart& operator=(const PageRestart&) = delete;

    // The view's web process ended on its own: logs the line and loads the page now, or when the bound
    // allows.
    void process_ended(WebKitWebProcessTerminationReason reason);

  private:
    void reload();
    void restore_by_addresses(const std::string& current_uri);
    static gboolean on_due(gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);

    WebKitWebView* view_;  // owned by the window that owns this object
    std::string window_label_;
    std::string start_url_;
    std::string diagnostic_tag_;
    ReloadBound bound_;
    support::glib::AttachedSource due_;  // the held reload, when one waits
    // Whether a request that may carry a body has made, or may have made, an entry in the history since the
    // view last got its history back. Entries leave the list without a word, so this errs on the safe side.
    bool history_may_hold_bodies_ = false;
    support::glib::SignalConnection decide_policy_;
};

}  // namespace shell::gtk
