// Plugins: named groups of page commands ("plugin:<name>|<command>") with their own state and page scripts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "shell/command.h"
#include "shell/context.h"

namespace shell {

namespace detail {
class StateRegistry;
}

// The shell's own version, reported by the app plugin.
inline constexpr std::string_view kShellVersion = "0.2.0";

// Names of the built-in plugins and of the app plugin's command that reports the shell's version (it sorts
// between "supports_multiple_windows" and "version").
inline constexpr std::string_view kEventPluginName = "event";
inline constexpr std::string_view kAppPluginName = "app";
inline constexpr std::string_view kShellVersionCommand = "toolkit_version";

// What a plugin may do while the application is built.
class PluginContext {
  public:
    PluginContext(detail::StateRegistry& states, std::vector<std::string>& page_scripts,
                  const ApplicationContext& context)
        : states_(states), page_scripts_(page_scripts), context_(context) {}

    // One record per type, looked up later through ClientHandle::state<T>(); a second record of the same
    // type is a fatal error naming the type.
    template <class T>
    void manage_state(std::shared_ptr<T> record) {
        manage_state_erased(typeid(T), std::shared_ptr<void>(std::move(record)));
    }
    // A script run at the start of every document in the main frame of every webview, after the page API
    // scripts and before the window's own page scripts.
    void add_page_script(std::string script) { page_scripts_.push_back(std::move(script)); }

    const ApplicationContext& context() const { return context_; }

  private:
    void manage_state_erased(const std::type_info& type, std::shared_ptr<void> record);

    detail::StateRegistry& states_;
    std::vector<std::string>& page_scripts_;
    const ApplicationContext& context_;
};

class Plugin {
  public:
    virtual ~Plugin() = default;
    // The <name> of the keys "plugin:<name>|<command>" that reach this plugin.
    virtual std::string_view name() const = 0;
    // Called once, in registration order, when the application is built.
    virtual void initialize(PluginContext& context) { (void)context; }
    // A permitted call of one of the plugin's commands (call.command is the bare command name), on the main
    // thread. False: the shell rejects the call with "Command {key} not found".
    virtual bool handle_command(std::string_view command, CommandCall& call) = 0;
    // Called once when the application has ended (its loop has stopped), before its windows are released
    // and on whatever thread ends it: work still under way lets go of what it holds of the application.
    virtual void application_ended() {}
};

}  // namespace shell
