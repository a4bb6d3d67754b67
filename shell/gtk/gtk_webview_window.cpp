#include "shell/gtk/gtk_webview_window.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "shell/gtk/bridge_message_reply.h"
#include "shell/gtk/navigation_policy.h"
#include "shell/page_api.h"

namespace shell::gtk {

using support::glib::GObjectPtr;
using support::glib::GUniquePtr;

namespace {

int to_pixels(double logical) { return std::max(1, static_cast<int>(std::lround(logical))); }

GdkRGBA to_gdk(const Rgba& c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

WindowSignal signal_of(WindowSignalKind kind) {
    WindowSignal signal;
    signal.kind = kind;
    return signal;
}

GtkWebviewWindow& self_of(gpointer data) { return *static_cast<GtkWebviewWindow*>(data); }

}  // namespace

support::Result<std::unique_ptr<GtkWebviewWindow>> GtkWebviewWindow::create(
    WebKitWebContext* context, const WindowSpec& spec, WindowEvents& events,
    const GtkBackendOptions& options) {
    std::unique_ptr<GtkWebviewWindow> window(new GtkWebviewWindow(events, spec, options));
    if (auto built = window->build(context, spec, options); !built)
        return support::fail(std::move(built).error());
    return window;
}

GtkWebviewWindow::GtkWebviewWindow(WindowEvents& events, const WindowSpec& spec,
                                   const GtkBackendOptions& options)
    : events_(events),
      label_(spec.settings.label),
      resizable_(spec.settings.resizable),
      print_override_(options.print_dialog_override) {}

support::Status GtkWebviewWindow::build(WebKitWebContext* context, const WindowSpec& spec,
                                        const GtkBackendOptions& options) {
    const WebviewWindowBuilder& s = spec.settings;

    // Page content: the scripts run at the start of every document of the main frame only. The page API
    // among them talks to the shell through the port the web process gives the main frame (see
    // web_process/bridge_port.cpp), whose messages arrive as user messages of the view.
    content_ = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
    for (const std::string& source : spec.document_start_scripts) add_document_start_script(source);

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    // Every request for a new window, with or without a user gesture, must reach the new-window hook.
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
    if (s.user_agent) webkit_settings_set_user_agent(settings.get(), s.user_agent->c_str());

    webview_ =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                     content_.get(), "settings", settings.get(), nullptr));
    if (s.webview_transparent || s.webview_background_color) {
        GdkRGBA color = s.webview_transparent ? GdkRGBA{0, 0, 0, 0} : to_gdk(*s.webview_background_color);
        webkit_web_view_set_background_color(webview_, &color);
    }

    // GTK owns a toplevel until it is destroyed; this reference keeps the object valid until then.
    window_ = GObjectPtr<GtkWidget>::ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* window = GTK_WINDOW(window_.get());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview_));

    gtk_window_set_title(window, s.title.c_str());
    const int width = to_pixels(s.inner_size.width);
    const int height = to_pixels(s.inner_size.height);
    gtk_window_set_default_size(window, width, height);
    GdkGeometry geometry{};
    int hints = 0;
    if (!s.resizable) {
        // Fixed by equal minimum and maximum: GTK's own non-resizable mode sizes a window by its content's
        // natural size, which a webview reports as its current size, so such a window could never shrink.
        geometry.min_width = geometry.max_width = width;
        geometry.min_height = geometry.max_height = height;
        hints = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
    } else {
        if (s.min_inner_size) {
            geometry.min_width = to_pixels(s.min_inner_size->width);
            geometry.min_height = to_pixels(s.min_inner_size->height);
            hints |= GDK_HINT_MIN_SIZE;
        }
        if (s.max_inner_size) {
            geometry.max_width = to_pixels(s.max_inner_size->width);
            geometry.max_height = to_pixels(s.max_inner_size->height);
            hints |= GDK_HINT_MAX_SIZE;
        }
    }
    if (hints != 0)
        gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));

    gtk_window_set_decorated(window, s.decorations);
    gtk_window_set_deletable(window, s.closable);
    gtk_window_set_keep_above(window, s.always_on_top);
    if (s.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (!s.focused) gtk_window_set_focus_on_map(window, FALSE);

    if (s.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_.get())))
            gtk_widget_set_visual(window_.get(), visual);
        paint_color_ = s.background_color.value_or(Rgba{0, 0, 0, 0});
    } else if (s.background_color) {
        paint_color_ = *s.background_color;
    }
    if (paint_color_) {
        gtk_widget_set_app_paintable(window_.get(), TRUE);
        connect(window_.get(), "draw", &GtkWebviewWindow::on_draw);
    }

    if (!s.resizable || !s.minimizable || !s.maximizable) {
        // The functions the window manager offers can only be set on a realised window.
        gtk_widget_realize(window_.get());
        int functions = GDK_FUNC_MOVE;
        if (s.resizable) functions |= GDK_FUNC_RESIZE;
        if (s.minimizable) functions |= GDK_FUNC_MINIMIZE;
        if (s.maximizable) functions |= GDK_FUNC_MAXIMIZE;
        if (s.closable) functions |= GDK_FUNC_CLOSE;
        gdk_window_set_functions(gtk_widget_get_window(window_.get()), static_cast<GdkWMFunction>(functions));
    }

    print_dialog_.emplace(window, webview_, options.print_hold_off, options.print_hold_off_forgotten, [this] {
        if (std::exchange(close_after_printer_lookup_, false)) handle_close_request();
    });
    link_ = std::make_shared<WindowLink>(WindowLink{&events_});
    attach_window_link(webview_, link_);
    // Made before the window's own signal handlers: it watches every policy decision, which they may end.
    restart_ = std::make_unique<PageRestart>(webview_, label_, spec.start_url, options.page_reload_span,
                                             options.diagnostic_tag);
    connect_signals();

    webkit_web_view_load_uri(webview_, spec.start_url.c_str());
    gtk_widget_show(GTK_WIDGET(webview_));
    if (s.visible) {
        gtk_widget_show(window_.get());
        if (s.focused) gtk_window_present(window);
    }
    return {};
}

void GtkWebviewWindow::add_document_start_script(const std::string& source) {
    GUniquePtr<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
}

template <class Handler>
void GtkWebviewWindow::connect(gpointer instance, const char* signal, Handler handler) {
    connections_.emplace_back(instance, g_signal_connect(instance, signal, G_CALLBACK(handler), this));
}

void GtkWebviewWindow::connect_signals() {
    connect(window_.get(), "delete-event", &GtkWebviewWindow::on_delete);
    connect(window_.get(), "configure-event", &GtkWebviewWindow::on_configure);
    connect(window_.get(), "focus-in-event", &GtkWebviewWindow::on_focus_in);
    connect(window_.get(), "focus-out-event", &GtkWebviewWindow::on_focus_out);
    connect(window_.get(), "notify::scale-factor", &GtkWebviewWindow::on_scale_factor);
    connect(webview_, "load-changed", &GtkWebviewWindow::on_load_changed);
    connect(webview_, "create", &GtkWebviewWindow::on_create);
    connect(webview_, "decide-policy", &GtkWebviewWindow::on_decide_policy);
    connect(webview_, "user-message-received", &GtkWebviewWindow::on_user_message);
    connect(webview_, "web-process-terminated", &GtkWebviewWindow::on_web_process_terminated);
    connect(webview_, "print", &GtkWebviewWindow::on_print);
}

GtkWebviewWindow::~GtkWebviewWindow() {
    link_.reset();
    connections_.clear();
    restart_.reset();
    print_dialog_.reset();
    for (auto& popup : popups_) gtk_widget_destroy(popup.get());
    if (window_ && !destroyed_) gtk_widget_destroy(window_.get());
}

void GtkWebviewWindow::destroy_native() {
    if (destroyed_) return;
    destroyed_ = true;
    link_.reset();
    connections_.clear();
    restart_.reset();
    print_dialog_.reset();
    gtk_widget_destroy(window_.get());
    events_.on_signal(signal_of(WindowSignalKind::Destroyed));
}

support::Status GtkWebviewWindow::check_alive() const {
    if (destroyed_) return support::fail("window `" + label_ + "` is destroyed");
    return {};
}

support::Status GtkWebviewWindow::eval_script(std::string_view script) {
    if (auto alive = check_alive(); !alive) return alive;
    webkit_web_view_evaluate_javascript(webview_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
}

support::Status GtkWebviewWindow::print() {
    if (auto alive = check_alive(); !alive) return alive;
    return show_print_dialog();
}

support::Status GtkWebviewWindow::show_print_dialog() {
    if (print_override_) {
        print_override_(current_url());
        return {};
    }
    // Shown and left to its response: nothing runs inside this call, and a second print while it is open
    // adds nothing.
    return print_dialog_->open();
}

support::Status GtkWebviewWindow::set_inner_size(LogicalSize size) {
    if (auto alive = check_alive(); !alive) return alive;
    const int width = to_pixels(size.width);
    const int height = to_pixels(size.height);
    if (!resizable_) {
        GdkGeometry fixed{};
        fixed.min_width = fixed.max_width = width;
        fixed.min_height = fixed.max_height = height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_.get()), nullptr, &fixed,
                                      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
    gtk_window_resize(GTK_WINDOW(window_.get()), width, height);
    return {};
}

support::Status GtkWebviewWindow::focus() {
    if (auto alive = check_alive(); !alive) return alive;
    if (!gtk_widget_get_visible(window_.get())) return {};
    GdkWindow* native = gtk_widget_get_window(window_.get());
    if (native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED)) return {};
    gtk_window_present(GTK_WINDOW(window_.get()));
    return {};
}

std::string GtkWebviewWindow::current_url() const {
    if (destroyed_) return {};
    const char* uri = webkit_web_view_get_uri(webview_);
    return uri ? uri : "";
}

void GtkWebviewWindow::open_popup(WebKitURIRequest* request) {
    // A plain window of its own: no page scripts, and its view takes no bridge message, so the new page
    // gets no bridge.
    GtkWidget* popup = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = webkit_web_view_new_with_context(webkit_web_view_get_context(webview_));
    webkit_web_view_set_settings(WEBKIT_WEB_VIEW(view), webkit_web_view_get_settings(webview_));
    gtk_container_add(GTK_CONTAINER(popup), view);
    gtk_window_set_default_size(GTK_WINDOW(popup), 800, 600);
    gtk_widget_show_all(popup);
    webkit_web_view_load_request(WEBKIT_WEB_VIEW(view), request);
    popups_.push_back(GObjectPtr<GtkWidget>::ref(popup));
}

bool GtkWebviewWindow::answer_new_window(WebKitURIRequest* request) {
    const char* uri = webkit_uri_request_get_uri(request);
    BackendNewWindowAnswer answer = events_.on_new_window(uri ? uri : "", NewWindowFeatures{});
    if (destroyed_) return false;
    switch (answer.answer) {
        case NewWindowAnswer::Allow:
            open_popup(request);
            return true;
        case NewWindowAnswer::Create:
            // WebKitGTK only lets a brand-new view take a page with an opener, so the page is loaded into the
            // chosen window's webview instead.
            if (auto* target = dynamic_cast<GtkWebviewWindow*>(answer.window);
                target && !target->destroyed_) {
                webkit_web_view_load_request(target->webview_, request);
                return true;
            }
            return false;
        case NewWindowAnswer::Deny:
            return false;
    }
    return false;
}

gboolean GtkWebviewWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    self_of(data).handle_close_request();
    return TRUE;  // the window is destroyed here or not at all, never by GTK's default handler
}

void GtkWebviewWindow::handle_close_request() {
    if (destroyed_) return;
    // WebKit still needs the view until its printer lookup returns; the request is carried out then.
    if (print_dialog_->looking_up_printer()) {
        close_after_printer_lookup_ = true;
        return;
    }
    // The user can always leave: an open print dialog goes first, as dismissed, and the request then
    // goes on as any other.
    print_dialog_->dismiss();
    if (!events_.on_close_requested()) destroy_native();
}

gboolean GtkWebviewWindow::on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
    // The page's own print(), from its main frame or from any frame in it. WebKit's default would run its
    // dialog in a nested main loop under a grab over every window; the window's own dialog is shown
    // instead, and print() returns at once. WebKit prints only a page's main frame through its API, so a
    // frame's print() prints the whole page. A print held after a dismissal just returns: print() has no
    // way to fail.
    static_cast<void>(self_of(data).show_print_dialog());
    return TRUE;
}

gboolean GtkWebviewWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    GtkWebviewWindow& self = self_of(data);
    const GdkRectangle now{event->x, event->y, event->width, event->height};
    const std::optional<GdkRectangle> before = std::exchange(self.last_geometry_, now);
    if (!before || before->width != now.width || before->height != now.height) {
        WindowSignal resized = signal_of(WindowSignalKind::Resized);
        resized.size = LogicalSize{static_cast<double>(now.width), static_cast<double>(now.height)};
        self.events_.on_signal(resized);
    }
    if (!self.destroyed_ && (!before || before->x != now.x || before->y != now.y)) {
        WindowSignal moved = signal_of(WindowSignalKind::Moved);
        moved.position = LogicalPosition{static_cast<double>(now.x), static_cast<double>(now.y)};
        self.events_.on_signal(moved);
    }
    return FALSE;
}

gboolean GtkWebviewWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    WindowSignal signal = signal_of(WindowSignalKind::Focused);
    signal.focused = true;
    self_of(data).events_.on_signal(signal);
    return FALSE;
}

gboolean GtkWebviewWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    WindowSignal signal = signal_of(WindowSignalKind::Focused);
    signal.focused = false;
    self_of(data).events_.on_signal(signal);
    return FALSE;
}

void GtkWebviewWindow::on_scale_factor(GObject*, GParamSpec*, gpointer data) {
    GtkWebviewWindow& self = self_of(data);
    WindowSignal signal = signal_of(WindowSignalKind::ScaleFactorChanged);
    signal.scale_factor = gtk_widget_get_scale_factor(self.window_.get());
    self.events_.on_signal(signal);
}

gboolean GtkWebviewWindow::on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
    const Rgba& c = *self_of(data).paint_color_;
    cairo_save(cr);
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;  // the webview is drawn over it
}

void GtkWebviewWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) self_of(data).events_.on_page_committed();
}

gboolean GtkWebviewWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    // Only the bridge's port sends messages of this name; any other is not ours to answer.
    if (kBridgeMessageName != webkit_user_message_get_name(message)) return FALSE;
    GVariant* text = webkit_user_message_get_parameters(message);
    // A message of the right name but not a text gets no answer.
    if (!text || !g_variant_is_of_type(text, G_VARIANT_TYPE_STRING)) return TRUE;
    // The answer may come later, from a posted task: the message is held until then.
    self_of(data).events_.on_script_message(g_variant_get_string(text, nullptr),
                                            make_bridge_message_reply(message));
    return TRUE;
}

GtkWidget* GtkWebviewWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    // Reached by the page's window.open(); a link or form aimed at a new window was answered by its
    // policy decision and never gets here. No view is handed back: WebKit opens nothing itself.
    self_of(data).answer_new_window(webkit_navigation_action_get_request(action));
    return nullptr;
}

gboolean GtkWebviewWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return refuse_unshowable_navigation(decision);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    self_of(data).answer_new_window(webkit_navigation_action_get_request(action));
    // Ignored whatever the answer: the hook's answer has been carried out, and a used decision would go on
    // to the create signal and ask the hook a second time.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void GtkWebviewWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                                 gpointer data) {
    // Ended at the client's own request: what the view shows next is the client's to decide.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    GtkWebviewWindow& self = self_of(data);
    // The core hears it before the reload starts, so that the document the reload commits is restored as
    // the page had it.
    self.events_.on_page_process_ended();
    self.restart_->process_ended(reason);
}

}  // namespace shell::gtk
