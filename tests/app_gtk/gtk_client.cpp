#include "tests/app_gtk/gtk_client.h"

#include <gtest/gtest.h>

#include <thread>
#include <variant>

#include "app/src/command_handler.h"
#include "app/src/run.h"
#include "app/src/setup.h"
#include "shell/gtk/gtk_backend.h"
#include "tests/app_gtk/private_display.h"

namespace app_gtk_test {

namespace {

// The GTK back end with the exit requests recorded. Ending the process is recorded instead of done: a
// background thread of the client that asks for the exit after the loop has gone must not end the test
// program.
class ObservedBackend final : public shell::Backend {
  public:
    ObservedBackend(std::unique_ptr<shell::Backend> inner, std::shared_ptr<Observations> seen)
        : inner_(std::move(inner)), seen_(std::move(seen)) {}

    bool is_main_thread() const override { return inner_->is_main_thread(); }
    support::Status post(std::function<void()> task) override { return inner_->post(std::move(task)); }
    support::Result<std::unique_ptr<shell::BackendWindow>> create_window(
        const shell::WindowSpec& spec, shell::WindowEvents& events) override {
        return inner_->create_window(spec, events);
    }
    void set_asset_handler(shell::AssetHandler handler) override {
        inner_->set_asset_handler(std::move(handler));
    }
    void set_default_window_icon(const shell::WindowIcon& icon) override {
        inner_->set_default_window_icon(icon);
    }
    int run_loop(std::function<void()> on_ready) override { return inner_->run_loop(std::move(on_ready)); }
    void quit_loop(int status) override {
        seen_->add_exit(status);
        inner_->quit_loop(status);
    }
    void end_process(int status) override { seen_->set_process_end(status); }

  private:
    std::unique_ptr<shell::Backend> inner_;
    std::shared_ptr<Observations> seen_;
};

// The display, and the folders where WebKit keeps cookies, caches and local storage: XDG folders, which
// GLib reads once per process.
// They are pointed at folders of this test program before anything asks, so that the per-test home
// directories (and the XDG_DATA_HOME the client reads) can change from test to test.
void prepare_process_once() {
    static TempDir* root = [] {
        use_private_display();
        auto* dir = new TempDir;  // lives until the process ends; WebKit may write into it until then
        ::setenv("XDG_DATA_HOME", (dir->path() / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir->path() / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir->path() / "config").c_str(), 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        (void)g_get_user_data_dir();
        (void)g_get_user_cache_dir();
        (void)g_get_user_config_dir();
        return dir;
    }();
    (void)root;
}

nlohmann::json args_of(const shell::CommandCall& call) {
    if (const auto* json = std::get_if<nlohmann::json>(&call.args.value)) return *json;
    return nlohmann::json();
}

}  // namespace

std::string forced_update_answer(const std::string& download_url, const std::string& title,
                                 const std::string& content, const std::string& button_title) {
    nlohmann::json answer = {{"success", true},
                             {"data",
                              {{"force_update", true},
                               {"title", title},
                               {"content", content},
                               {"button_title", button_title},
                               {"download", {{"macos", download_url}}}}}};
    return answer.dump();
}

// ---- Observations ----

void Observations::add_command(CommandRecord record) {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(record));
}

void Observations::add_print(std::string page_url) {
    std::lock_guard lock(mutex_);
    prints_.push_back(std::move(page_url));
}

void Observations::add_exit(int status) {
    std::lock_guard lock(mutex_);
    exits_.push_back(status);
}

std::vector<CommandRecord> Observations::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::vector<CommandRecord> Observations::calls_of(std::string_view command) const {
    std::lock_guard lock(mutex_);
    std::vector<CommandRecord> found;
    for (const auto& record : commands_) {
        if (record.command == command) found.push_back(record);
    }
    return found;
}

std::vector<std::string> Observations::prints() const {
    std::lock_guard lock(mutex_);
    return prints_;
}

std::optional<int> Observations::exit_status() const {
    std::lock_guard lock(mutex_);
    if (exits_.empty()) return std::nullopt;
    return exits_.front();
}

std::optional<int> Observations::process_end_status() const {
    std::lock_guard lock(mutex_);
    return process_end_;
}

void Observations::set_process_end(int status) {
    std::lock_guard lock(mutex_);
    if (!process_end_) process_end_ = status;
}

bool Session::wait_for_exit(std::chrono::milliseconds timeout) const {
    return pump_until([&] { return seen.exit_status().has_value(); }, timeout);
}

// ---- GtkClient ----

GtkClient::GtkClient(std::string page_path, int opener_status, bool hold_opener)
    : opener_(opener_status, hold_opener),
      home_env_("HOME", home_.path().string()),
      data_home_env_("XDG_DATA_HOME", std::nullopt),
      // No file manager on the session bus: revealing a file fails, and the folder goes to the opener.
      bus_env_("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kavo-test-bus"),
      base_env_("CLIENT_BASE_URL", std::nullopt),
      service_(std::make_unique<test_support::LoopbackHttpServer>()),
      seen_(std::make_shared<Observations>()) {
    prepare_process_once();
    // prepare_process_once set XDG_DATA_HOME for WebKit's sake; the client must not see it.
    ::unsetenv("XDG_DATA_HOME");
    set_base_url(service_->url(page_path));
    service_->serve("/api/client/version",
                    test_support::Reply::text(200, kNoUpdateAnswer, "application/json"));
}

GtkClient::~GtkClient() {
    // The service goes first: a download thread still waiting on it then ends, and lets go of the client.
    service_.reset();
    release_application();
}

void GtkClient::set_base_url(const std::string& url) { ::setenv("CLIENT_BASE_URL", url.c_str(), 1); }

std::filesystem::path GtkClient::download_dir() const {
    return home_.path() / ".local" / "share" / "com.kavo.client" / "Downloads";
}

int GtkClient::run(const std::function<void(Session&)>& driver) {
    shell::GtkBackendOptions options = client_kavo_lib::client_backend_options();
    options.print_dialog_override = [seen = seen_](const std::string& page_url) {
        seen->add_print(page_url);
    };
    auto gtk = shell::make_gtk_backend(std::move(options));
    if (!gtk) {
        ADD_FAILURE() << "no GTK back end: " << gtk.error();
        return -1;
    }
    shell::Builder builder =
        client_kavo_lib::assemble_client(std::make_unique<ObservedBackend>(std::move(gtk).value(), seen_));
    // The client's own handler answers; the test only takes note of each call first.
    builder.set_command_handler([seen = seen_](shell::CommandCall& call) {
        seen->add_command({call.webview.label(), call.command, args_of(call)});
        return client_kavo_lib::dispatch_command(call);
    });
    builder.set_setup_hook([this, &driver](shell::ClientHandle& handle) -> support::Status {
        if (auto ready = client_kavo_lib::setup(handle); !ready) return ready;
        Session session{handle, *seen_};
        driver(session);
        // The first exit request wins, so an exit the client asked for keeps its status.
        handle.request_exit(kDriverFinished);
        return {};
    });
    auto app = builder.build(client_kavo_lib::build_context_on_thread());
    if (!app) {
        ADD_FAILURE() << "the client cannot be built: " << app.error();
        return -1;
    }
    app_.emplace(std::move(app).value());
    handle_.emplace(app_->handle());
    return app_->run();
}

void GtkClient::release_application() {
    if (!app_) return;
    // The application must be released here, on the main thread, and not by the last background thread
    // of the client that lets go of its handle (the version check, an installer download): wait for them.
    // Besides theirs, the references are the App's, handle_'s and this one.
    auto runtime = shell::detail::runtime_of(*handle_);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (runtime.use_count() > 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    if (runtime.use_count() > 3) {
        ADD_FAILURE() << "a background thread of the client still holds the application; it is left alive";
        static std::vector<shell::App>* abandoned = new std::vector<shell::App>;
        abandoned->push_back(std::move(*app_));
    }
    runtime.reset();
    handle_.reset();
    app_.reset();
}

}  // namespace app_gtk_test
