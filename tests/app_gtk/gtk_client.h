// Runs the real client in this process on the GTK back end: assemble_client with the real generated
// context, a loopback service for its pages and its version interface, a temporary home directory, and a
// recording `xdg-open` first in PATH. The test's driver runs on the main thread right after the client's
// own setup hook, inside the running event loop, and pumps the loop itself while it waits.
//
// What the test sees besides the pages: every command call that reaches the client's command handler (the
// handler itself is the client's), every print the shell carries out (through the back end's print hook,
// so no dialog opens), and the exit the application asks for.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/builder.h"
#include "shell/client_handle.h"
#include "tests/app/client_harness.h"
#include "tests/app_gtk/page_probe.h"
#include "tests/common/loopback_http_server.h"

namespace app_gtk_test {

// The run status when the driver returned and nothing else had asked for an exit.
inline constexpr int kDriverFinished = 86;

// {"success":true,"data":{"force_update":true,...}} offering the installer at `download_url`.
std::string forced_update_answer(const std::string& download_url, const std::string& title = "新版 2.0",
                                 const std::string& content = "修复若干问题",
                                 const std::string& button_title = "马上升级");

struct CommandRecord {
    std::string window;  // the calling webview's label
    std::string command;
    nlohmann::json args;
};

// Thread-safe records, read from the driver while the loop runs.
class Observations {
  public:
    void add_command(CommandRecord record);
    void add_print(std::string page_url);
    void add_exit(int status);

    std::vector<CommandRecord> commands() const;
    // The calls of one command, in order.
    std::vector<CommandRecord> calls_of(std::string_view command) const;
    std::vector<std::string> prints() const;
    // The first exit the application asked for (the loop stops at it).
    std::optional<int> exit_status() const;
    // Set when the application tried to end the process after its loop was gone.
    std::optional<int> process_end_status() const;
    void set_process_end(int status);

  private:
    mutable std::mutex mutex_;
    std::vector<CommandRecord> commands_;
    std::vector<std::string> prints_;
    std::vector<int> exits_;
    std::optional<int> process_end_;
};

// What the driver gets: the client's handle and the records.
struct Session {
    shell::ClientHandle& handle;
    Observations& seen;

    // Pumps until the application has asked for its exit.
    bool wait_for_exit(std::chrono::milliseconds timeout = 15s) const;
};

class GtkClient {
  public:
    // `page_path` is served by the loopback service and becomes CLIENT_BASE_URL; `base_url` overrides it.
    // The opener exits with `opener_status`; a holding one waits for its release first (FakeOpener).
    explicit GtkClient(std::string page_path = "/index.html", int opener_status = 0,
                       bool hold_opener = false);
    ~GtkClient();
    GtkClient(const GtkClient&) = delete;
    GtkClient& operator=(const GtkClient&) = delete;

    void set_base_url(const std::string& url);

    // Builds and runs the client; returns the loop's status (kDriverFinished when only the driver ended it).
    int run(const std::function<void(Session&)>& driver);

    // The client's download folder under the temporary home.
    std::filesystem::path download_dir() const;

    test_support::LoopbackHttpServer& service() { return *service_; }
    const FakeOpener& opener() const { return opener_; }
    Observations& seen() { return *seen_; }
    const std::filesystem::path& home() const { return home_.path(); }

  private:
    void release_application();

    TempDir home_;
    FakeOpener opener_;
    EnvOverride home_env_;
    EnvOverride data_home_env_;
    EnvOverride bus_env_;
    EnvOverride base_env_;
    std::unique_ptr<test_support::LoopbackHttpServer> service_;
    std::shared_ptr<Observations> seen_;
    std::optional<shell::App> app_;
    std::optional<shell::ClientHandle> handle_;
};

}  // namespace app_gtk_test
