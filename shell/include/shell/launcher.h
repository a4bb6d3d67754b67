// The system launcher: opens URLs and files with the system's default handler, reveals files in the file
// manager, and offers pages the commands "plugin:opener|open_url", "reveal_item_in_dir" and "open_path".
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/plugin.h"
#include "support/core/result.h"
#include "support/glob/glob.h"

namespace shell {

class SystemLauncher : public Plugin, public std::enable_shared_from_this<SystemLauncher> {
  public:
    static constexpr std::string_view kName = "opener";

    SystemLauncher() = default;

    // Runs the opener ("xdg-open", found through PATH; or `app` with the target as its one argument) with
    // its standard streams on /dev/null, and waits for it. Errors: the spawn error, or
    // "Launcher {command line} failed with {status}".
    support::Status open_with_system(std::string_view target, std::optional<std::string> app = {}) const;

    // Shows the files selected in the file manager (org.freedesktop.FileManager1.ShowItems over the session
    // bus). Fails with the D-Bus error text.
    support::Status reveal_in_file_manager(std::span<const std::filesystem::path> paths) const;

    // Plugin
    std::string_view name() const override { return kName; }
    void initialize(PluginContext& context) override;
    bool handle_command(std::string_view command, CommandCall& call) override;

    // The click listener that sends new-target and modified clicks on http, https, mailto and tel links to
    // open_url.
    static std::string_view click_script();

  private:
    support::Status check_url_scope(std::string_view url) const;
    support::Status check_path_scope(std::string_view path) const;

    // The launcher's global scope ("opener"), compiled when the application is built: entries
    // {"url": glob} and {"path": glob}.
    std::vector<support::glob::Glob> allow_urls_;
    std::vector<support::glob::Glob> deny_urls_;
    std::vector<support::glob::Glob> allow_paths_;
    std::vector<support::glob::Glob> deny_paths_;
};

// "Launcher {command line} failed with {status}" for a command line as the launcher writes it.
std::string launcher_failed_text(std::span<const std::string> argv, int wait_status);

}  // namespace shell
