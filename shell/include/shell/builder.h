// Assembling and running the application.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "shell/backend.h"
#include "shell/client_handle.h"
#include "shell/command.h"
#include "shell/context.h"
#include "shell/plugin.h"
#include "support/core/result.h"

namespace shell {

namespace detail {
class Runtime;
class StateRegistry;
}  // namespace detail

using SetupHook = std::function<support::Status(ClientHandle&)>;

// A built application, ready to run its event loop.
class App {
  public:
    explicit App(std::shared_ptr<detail::Runtime> runtime) : runtime_(std::move(runtime)) {}
    App(App&&) noexcept = default;
    App& operator=(App&&) noexcept = default;
    ~App();

    // Runs the event loop on the calling (main) thread. The setup hook is called once when the loop is
    // ready; an error from it is fatal. When the loop ends, the shell cleans up and the exit status is
    // returned.
    int run();

    ClientHandle handle() const;

  private:
    std::shared_ptr<detail::Runtime> runtime_;
};

class Builder {
  public:
    // Makes the per-process key of the command bridge from 16 bytes of getrandom(2); failure is fatal.
    explicit Builder(std::unique_ptr<Backend> backend);
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;
    ~Builder();

    Builder& register_plugin(std::shared_ptr<Plugin> plugin);

    // One record per type; a second record of the same type is a fatal error naming the type.
    template <class T>
    Builder& manage_state(std::shared_ptr<T> record) {
        manage_state_erased(typeid(T), std::shared_ptr<void>(std::move(record)));
        return *this;
    }

    Builder& set_command_handler(CommandHandler handler);
    Builder& set_setup_hook(SetupHook hook);

    // Takes the context, initialises the plugins and installs the asset scheme. Fails for two plugins of
    // the same name or a plugin named like a built-in one.
    support::Result<App> build(ApplicationContext context);

  private:
    void manage_state_erased(const std::type_info& type, std::shared_ptr<void> record);

    std::unique_ptr<Backend> backend_;
    std::string key_;
    std::vector<std::shared_ptr<Plugin>> plugins_;
    std::unique_ptr<detail::StateRegistry> states_;
    CommandHandler handler_;
    SetupHook setup_;
};

// Builds the application, runs it and ends the process with its exit status (through the back end). Returns
// only when building fails (with the error) or when the back end does not end the process (headless).
support::Status run_app(Builder&& builder, ApplicationContext context);

// The fatal message when the setup hook fails: this text, ": " and the hook's error.
inline constexpr std::string_view kSetupHookFailed = "setup hook failed";

}  // namespace shell
