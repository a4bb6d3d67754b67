// One native window of the GTK back end: a GtkWindow holding one WebKitWebView.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.h"
#include "shell/gtk/gtk_backend_options.h"
#include "shell/gtk/page_restart.h"
#include "shell/gtk/print_dialog.h"
#include "shell/gtk/window_link.h"
#include "support/glib/glib_ptr.h"

namespace shell::gtk {

class GtkWebviewWindow final : public BackendWindow {
  public:
    // Builds the window and its webview with every setting of `spec` and starts loading the first page.
    static support::Result<std::unique_ptr<GtkWebviewWindow>> create(WebKitWebContext* context,
                                                                     const WindowSpec& spec,
                                                                     WindowEvents& events,
                                                                     const GtkBackendOptions& options);
    ~GtkWebviewWindow() override;

    support::Status eval_script(std::string_view script) override;
    support::Status print() override;
    support::Status set_inner_size(LogicalSize size) override;
    support::Status focus() override;
    std::string current_url() const override;

  private:
    GtkWebviewWindow(WindowEvents& events, const WindowSpec& spec, const GtkBackendOptions& options);

    support::Status build(WebKitWebContext* context, const WindowSpec& spec,
                          const GtkBackendOptions& options);
    void connect_signals();
    // Main frame only, at document start, in the page's own script world.
    void add_document_start_script(const std::string& source);
    template <class Handler>
    void connect(gpointer instance, const char* signal, Handler handler);
    // The window is gone from the screen (close request not vetoed): no further call reaches the core but
    // the final Destroyed signal.
    void destroy_native();
    void open_popup(WebKitURIRequest* request);
    bool answer_new_window(WebKitURIRequest* request);
    // A print the page asked for, through the shell or through its own print(); fails while prints are
    // held after a dismissal.
    support::Status show_print_dialog();
    // The user asked to close the window (the title bar's close, the window manager).
    void handle_close_request();
    support::Status check_alive() const;

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static void on_scale_factor(GObject*, GParamSpec*, gpointer self);
    static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self);

    WindowEvents& events_;
    std::string label_;
    bool resizable_;
    std::optional<Rgba> paint_color_;  // painted under the webview when the window is app-paintable
    std::function<void(const std::string&)> print_override_;

    support::glib::GObjectPtr<GtkWidget> window_;
    WebKitWebView* webview_ = nullptr;  // owned by window_
    support::glib::GObjectPtr<WebKitUserContentManager> content_;
    std::shared_ptr<WindowLink> link_;
    std::vector<support::glib::SignalConnection> connections_;
    std::vector<support::glib::GObjectPtr<GtkWidget>> popups_;
    std::optional<PrintDialog> print_dialog_;  // closed before window_ is destroyed
    // Goes with the webview: a reload it holds must never reach a view that is gone.
    std::unique_ptr<PageRestart> restart_;

    bool destroyed_ = false;
    // A close request that came while WebKit looked up a printer, carried out once the lookup returns.
    bool close_after_printer_lookup_ = false;
    std::optional<GdkRectangle> last_geometry_;
    std::string allowed_new_window_;  // a new-window request already allowed by its policy decision
};

}  // namespace shell::gtk
