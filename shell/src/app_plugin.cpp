// The "app" plugin: the application's name, version and identifier, and the shell's own version. Its other
// commands are not provided here.
#include <array>

#include "shell/command.h"
#include "shell/src/builtin_plugins.h"
#include "shell/src/runtime.h"
#include "support/json/json_writer.h"

namespace shell::detail {

namespace {

class AppPlugin final : public Plugin {
  public:
    std::string_view name() const override { return kAppPluginName; }

    // Every known command resolves with a JSON string. The version goes through the application
    // version's to_string. An unknown name returns false, and the shell then answers "Command
    // {key} not found".
    bool handle_command(std::string_view command, CommandCall& call) override {
        const ApplicationContext& context = Runtime::of(call.webview)->context();
        if (command == "name") {
            call.responder.resolve(support::json::json_string(context.application.name));
        } else if (command == "version") {
            call.responder.resolve(support::json::json_string(context.application.version.to_string()));
        } else if (command == "identifier") {
            call.responder.resolve(support::json::json_string(context.application.identifier));
        } else if (command == kShellVersionCommand) {
            call.responder.resolve(support::json::json_string(kShellVersion));
        } else {
            return false;
        }
        return true;
    }
};

}  // namespace

std::shared_ptr<Plugin> make_app_plugin() { return std::make_shared<AppPlugin>(); }

bool is_reserved_plugin_name(std::string_view name) {
    // Plugin names the shell keeps for itself: Builder::build refuses any registered plugin whose
    // name is one of these 9. The list includes "app" and "event", so a built-in plugin can never
    // be duplicated. The match is exact and case-sensitive.
    static constexpr std::array<std::string_view, 9> kReserved{
        kAppPluginName, kEventPluginName, "image", "menu", "path", "resources", "tray", "webview", "window"};
    for (auto reserved : kReserved) {
        if (name == reserved) return true;
    }
    return false;
}

}  // namespace shell::detail
