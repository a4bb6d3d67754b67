#include "shell/gtk/gtk_backend.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/download_watch.h"
#include "shell/gtk/gtk_webview_window.h"
#include "shell/gtk/loop_task_queue.h"
#include "shell/gtk/window_icon.h"
#include "support/glib/glib_ptr.h"
#include "support/process/fatal.h"

namespace shell {

namespace {

using support::glib::GMainLoopPtr;
using support::glib::GObjectPtr;
using support::glib::SignalConnection;

class GtkBackend final : public Backend {
  public:
    explicit GtkBackend(GtkBackendOptions options)
        : options_(std::move(options)),
          main_thread_(std::this_thread::get_id()),
          context_(webkit_web_context_new()),
          assets_(context_.get()),
          downloads_(gtk::watch_downloads(context_.get())),
          web_process_setup_(context_.get(),
                             g_signal_connect(context_.get(), "initialize-web-extensions",
                                              G_CALLBACK(&GtkBackend::on_web_process_start), this)) {
        // Each web process loads the bridge's port (web_process/bridge_port.cpp) from the build's own folder.
        webkit_web_context_set_web_extensions_directory(context_.get(), KAVO_WEB_PROCESS_DIR);
    }

    ~GtkBackend() override {
        tasks_.close();
        // The last handle to the application may be dropped by a background thread after the loop has
        // ended; WebKit must not be torn down there, so the context is left to the end of the process.
        if (!is_main_thread()) (void)context_.release();
    }

    bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

    support::Status post(std::function<void()> task) override { return tasks_.post(std::move(task)); }

    support::Result<std::unique_ptr<BackendWindow>> create_window(const WindowSpec& spec,
                                                                  WindowEvents& events) override {
        // Every window shares the key; a web process started from now on hands it to its pages' ports.
        if (spec.page_port) port_key_ = spec.ipc_key;
        auto window = gtk::GtkWebviewWindow::create(context_.get(), spec, events, options_);
        if (!window) return support::fail(std::move(window).error());
        return std::unique_ptr<BackendWindow>(std::move(window).value());
    }

    void set_asset_handler(AssetHandler handler) override { assets_.set_handler(std::move(handler)); }

    void set_default_window_icon(const WindowIcon& icon) override {
        support::glib::GObjectPtr<GdkPixbuf> pixbuf = gtk::pixbuf_of(icon);
        // GTK keeps a reference for the windows it gives the icon to.
        if (pixbuf) gtk_window_set_default_icon(pixbuf.get());
    }

    int run_loop(std::function<void()> on_ready) override {
        if (!is_main_thread())
            support::process::fatal("the GTK event loop must run on the thread that created the back end");
        loop_.reset(g_main_loop_new(nullptr, FALSE));
        // The ready call goes ahead of tasks posted before the loop started.
        auto* ready = new std::function<void()>(std::move(on_ready));
        const guint ready_source = g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer p) -> gboolean {
                auto& call = *static_cast<std::function<void()>*>(p);
                if (call) std::exchange(call, nullptr)();
                return G_SOURCE_REMOVE;
            },
            ready, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
        if (!quit_requested_) g_main_loop_run(loop_.get());
        // A ready call that never ran must not run in a later loop on this thread.
        if (GSource* source = g_main_context_find_source_by_id(nullptr, ready_source))
            g_source_destroy(source);
        tasks_.close();
        loop_.reset();
        return status_;
    }

    void quit_loop(int status) override {
        status_ = status;
        quit_requested_ = true;
        tasks_.hold();
        if (loop_) g_main_loop_quit(loop_.get());
    }

    [[noreturn]] void end_process(int status) override {
        std::fflush(nullptr);
        std::_Exit(status);
    }

  private:
    // A web process started once a window with a page API exists gets the key; without it, its pages get
    // no port.
    static void on_web_process_start(WebKitWebContext* context, gpointer data) {
        const auto& self = *static_cast<GtkBackend*>(data);
        if (!self.port_key_.empty())
            webkit_web_context_set_web_extensions_initialization_user_data(
                context, g_variant_new_string(self.port_key_.c_str()));
    }

    GtkBackendOptions options_;
    std::thread::id main_thread_;
    GObjectPtr<WebKitWebContext> context_;
    gtk::AssetScheme assets_;
    SignalConnection downloads_;
    SignalConnection web_process_setup_;
    std::string port_key_;
    gtk::LoopTaskQueue tasks_;
    GMainLoopPtr loop_;
    int status_ = 0;
    bool quit_requested_ = false;
};

}  // namespace

support::Result<std::unique_ptr<Backend>> make_gtk_backend(GtkBackendOptions options) {
    if (!gtk_init_check(nullptr, nullptr)) return support::fail("cannot open a display for GTK");
    // Without it no page could reach the shell.
    if (!g_file_test(KAVO_BRIDGE_PORT_MODULE, G_FILE_TEST_IS_REGULAR))
        return support::fail(std::string("the web process part of the command bridge is missing: ") +
                             KAVO_BRIDGE_PORT_MODULE);
    return std::unique_ptr<Backend>(std::make_unique<GtkBackend>(std::move(options)));
}

}  // namespace shell
