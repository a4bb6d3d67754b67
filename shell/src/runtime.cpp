// The runtime's making and unmaking; what it does is in window_registry.cpp, event_delivery.cpp,
// command_routing.cpp and lifecycle.cpp.
#include "shell/src/runtime.h"

namespace shell::detail {

Runtime::Runtime(std::unique_ptr<Backend> backend, ApplicationContext context, std::string key,
                 std::unique_ptr<StateRegistry> states, CommandHandler handler, SetupHook setup)
    : backend_(std::move(backend)),
      context_(std::move(context)),
      key_(std::move(key)),
      states_(std::move(states)),
      handler_(std::move(handler)),
      setup_(std::move(setup)) {}

Runtime::~Runtime() {
    // Windows go before the rest of the application, while the back end still stands.
    std::vector<std::shared_ptr<WindowRecord>> windows;
    {
        std::lock_guard lock(windows_mutex_);
        windows.swap(windows_);
    }
    for (auto& record : windows) record->window.reset();
}

void Runtime::add_plugin(std::shared_ptr<Plugin> plugin) {
    std::string name(plugin->name());
    plugins_.emplace(std::move(name), std::move(plugin));
}

support::Status Runtime::run_on_main_thread(std::function<void()> task) {
    if (backend_->is_main_thread()) {
        task();
        return {};
    }
    return backend_->post(std::move(task));
}

std::shared_ptr<Runtime> runtime_of(const ClientHandle& handle) { return handle.runtime_; }

}  // namespace shell::detail
