#include "shell/gtk/page_restart.h"

#include <utility>

#include "shell/gtk/gtk_backend.h"
#include "support/process/log_line.h"

namespace shell::gtk {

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
      bound_(kMaxPageReloads, span) {}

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
    if (webkit_back_forward_list_get_current_item(history))
        webkit_web_view_reload(view_);
    else
        webkit_web_view_load_uri(view_, start_url_.c_str());
}

gboolean PageRestart::on_due(gpointer self) {
    static_cast<PageRestart*>(self)->reload();
    return G_SOURCE_REMOVE;
}

}  // namespace shell::gtk
