/*
 * Builds the application once from the parts the Builder collected. It checks plugin names and
 * sets up the page provider. It then moves the backend, process key, state registry, command
 * handler and setup hook into a shared Runtime. Next it initialises the built-in event and app
 * plugins, then the registered ones in order, registers the document scripts and installs the
 * asset handler. Builder and PluginContext put state into the same StateRegistry, which moves into
 * the runtime during build. App wraps the runtime; run_app builds it, runs the loop and hands the
 * loop's status to end_process.
 */
#include "shell/builder.h"

#include <set>

#include "shell/src/builtin_plugins.h"
#include "shell/src/process_key.h"
#include "shell/src/runtime.h"
#include "shell/src/state_registry.h"

namespace shell {

void PluginContext::manage_state_erased(const std::type_info& type, std::shared_ptr<void> record) {
    states_.add(type, std::move(record));
}

// ---- App ----

App::~App() {
    // An application that goes away without its loop having ended still releases its windows and
    // listeners (they may hold handles to it).
    if (runtime_ && runtime_->backend().is_main_thread()) runtime_->cleanup();
}

int App::run() { return runtime_->run(); }

ClientHandle App::handle() const { return ClientHandle(runtime_); }

// ---- Builder ----

Builder::Builder(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)),
      key_(detail::make_process_key()),
      states_(std::make_unique<detail::StateRegistry>()) {}

Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder& Builder::register_plugin(std::shared_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

void Builder::manage_state_erased(const std::type_info& type, std::shared_ptr<void> record) {
    states_->add(type, std::move(record));
}

Builder& Builder::set_command_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

Builder& Builder::set_setup_hook(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

support::Result<App> Builder::build(ApplicationContext context) {
    // build moves backend_ out, so a second call finds it empty and fails instead of using
    // moved-from parts.
    if (!backend_) return support::fail("the builder has already built its application");
    // All these checks return before anything is moved, so a failed build leaves the builder's
    // parts in place.
    std::set<std::string, std::less<>> names;
    for (const auto& plugin : plugins_) {
        if (!plugin) return support::fail("a plugin to register is missing");
        if (detail::is_reserved_plugin_name(plugin->name())) {
            return support::fail("the plugin name `" + std::string(plugin->name()) +
                                 "` belongs to the shell");
        }
        // Only registered plugins can collide here; the built-ins' names are reserved and refused
        // above.
        if (!names.emplace(plugin->name()).second) {
            return support::fail("the plugin `" + std::string(plugin->name()) + "` is registered twice");
        }
    }

    // The page provider is set up before the runtime exists and before any plugin's initialize
    // runs.
    if (context.pages) context.pages->setup();

    auto runtime =
        std::make_shared<detail::Runtime>(std::move(backend_), std::move(context), key_, std::move(states_),
                                          std::move(handler_), std::move(setup_));

    // The built-ins come first, so they are initialised and added before any registered plugin.
    // plugins_ is cleared because its pointers now live in `all`.
    std::vector<std::shared_ptr<Plugin>> all{detail::make_event_plugin(), detail::make_app_plugin()};
    all.insert(all.end(), plugins_.begin(), plugins_.end());
    plugins_.clear();

    // Plugins add their state to the registry, which now lives in the runtime.
    std::vector<std::string> plugin_scripts;
    // Each plugin gets a fresh PluginContext over the same scripts vector, so scripts accumulate
    // in initialisation order.
    for (auto& plugin : all) {
        PluginContext plugin_context(runtime->states(), plugin_scripts, runtime->context());
        plugin->initialize(plugin_context);
        runtime->add_plugin(plugin);
    }
    // Document script order: the context's page API scripts first, then the plugins' scripts.
    for (const auto& script : runtime->context().page_api_scripts) runtime->add_document_script(script);
    for (auto& script : plugin_scripts) runtime->add_document_script(std::move(script));

    runtime->backend().set_default_window_icon(runtime->context().default_window_icon);
    // The handler holds only a weak pointer: the runtime owns the backend, which keeps the
    // handler, so a strong capture would keep the runtime alive forever. Once the runtime is gone,
    // or when there is no page provider, every request gets a plain-text 404.
    std::weak_ptr<detail::Runtime> weak = runtime;
    runtime->backend().set_asset_handler([weak](const AssetRequest& request) {
        auto alive = weak.lock();
        if (!alive || !alive->context().pages) {
            AssetResponse missing;
            missing.status = 404;
            missing.mime_type = "text/plain";
            return missing;
        }
        return serve_asset(*alive->context().pages, request);
    });
    return App(std::move(runtime));
}

// A failed build returns its error without running anything. After a run, the loop's status goes
// to end_process and an empty Status is returned, whatever that status is.
support::Status run_app(Builder&& builder, ApplicationContext context) {
    auto app = builder.build(std::move(context));
    if (!app) return support::fail(std::move(app).error());
    int status = app->run();
    detail::runtime_of(app->handle())->end_process(status);
    return {};
}

}  // namespace shell
