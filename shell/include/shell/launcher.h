// The system launcher: opens URLs and files with the system's default handler, reveals files in the file
// manager, and offers pages the commands "plugin:opener|open_url", "reveal_item_in_dir" and "open_path".
//
// The opener ("xdg-open") may not return until the program it started has ended, and a file manager may
// never answer: the main thread starts them and learns the outcome later, from its event loop. Only
// background threads use the blocking open_with_system.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/client_handle.h"
#include "shell/plugin.h"
#include "support/core/result.h"
#include "support/glob/glob.h"

namespace shell {

class SystemLauncher : public Plugin, public std::enable_shared_from_this<SystemLauncher> {
  public:
    static constexpr std::string_view kName = "opener";

    // What a launch came to: success, or the error text open_with_system would have given.
    using Finished = std::function<void(support::Status)>;

    SystemLauncher();
    ~SystemLauncher() override;

    // Runs the opener ("xdg-open", found through PATH; or `app` with the target as its one argument) with
    // its standard streams on /dev/null, and blocks until it has ended. Errors: the spawn error, or
    // "Launcher {command line} failed with {status}". For threads that may wait, never the main thread.
    support::Status open_with_system(std::string_view target, std::optional<std::string> app = {}) const;

    // Starts the opener on `target` as open_with_system does and returns at once. Once the opener has
    // ended, `finished` gets what open_with_system would have answered, on the main thread of `handle`'s
    // application, from its event loop (never inside this call). A launch that cannot start is reported
    // the same way; so is a launch refused because too many are in flight already.
    //
    // When that application has ended by then (its loop has stopped), `finished` is dropped uncalled;
    // the opener itself is left to run and is reaped when it ends.
    void open_with_system_async(const ClientHandle& handle, std::string_view target, Finished finished) const;

    // Asks the file manager to show the files selected (org.freedesktop.FileManager1.ShowItems over the
    // session bus) and returns at once. `finished` is called as for open_with_system_async: success once
    // the file manager has answered, else the D-Bus error's text, or "the file manager did not answer
    // within 5 s".
    void reveal_in_file_manager_async(const ClientHandle& handle,
                                      std::span<const std::filesystem::path> paths, Finished finished) const;

    // Starts the opener on `target` with the client's own standard streams, and neither waits for it nor
    // reports how it ends (it is reaped when it does). Fails when it cannot be started, or with "too many
    // launches in flight (16)" when that many launches are under way.
    support::Status start_opener(std::string_view target) const;

    // Plugin
    std::string_view name() const override { return kName; }
    void initialize(PluginContext& context) override;
    bool handle_command(std::string_view command, CommandCall& call) override;
    // Launches still under way let go of their `finished` (and of the application it may hold).
    void application_ended() override;

    // The click listener that sends new-target and modified clicks on http, https, mailto and tel links to
    // open_url.
    static std::string_view click_script();

  private:
    class PendingLaunches;

    // A function, callable once from any thread, that carries a launch's outcome to the main thread of
    // `handle`'s application and hands it to `finished` there. Null when the application has ended.
    std::function<void(support::Status)> finish_on_main_thread(const ClientHandle& handle,
                                                               Finished finished) const;

    support::Status check_url_scope(std::string_view url) const;
    support::Status check_path_scope(std::string_view path) const;

    // The launcher's global scope ("opener"), compiled when the application is built: entries
    // {"url": glob} and {"path": glob}.
    std::vector<support::glob::Glob> allow_urls_;
    std::vector<support::glob::Glob> deny_urls_;
    std::vector<support::glob::Glob> allow_paths_;
    std::vector<support::glob::Glob> deny_paths_;

    // The `finished` of every launch under way, until its outcome has been delivered.
    std::shared_ptr<PendingLaunches> pending_;
};

// "Launcher {command line} failed with {status}" for a command line as the launcher writes it.
std::string launcher_failed_text(std::span<const std::string> argv, int wait_status);

}  // namespace shell
