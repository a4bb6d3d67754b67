/*
 * Assembles the shell's ApplicationContext from the build-time records. It sets the application
 * identity from the package details and the configured identifier, adds the compiled permission
 * tables, the page store and the default window icon, and adds the page API scripts only when the
 * configuration enables them.
 */
#include "app/src/context/generated_context.h"

#include <memory>

#include "app/src/context/client_config.h"
#include "app/src/context/context_data.h"
#include "app/src/context/permission_data.h"
#include "shell/page_api.h"
#include "support/process/fatal.h"

namespace client_kavo_lib {

shell::ApplicationContext generated_context(PageAssetTable pages) {
    const ClientConfig config = client_config();
    PackageDetails package = package_details();
    shell::ApplicationContext context;
    context.application = {std::move(package.name), std::move(package.version), config.identifier};
    // Permission data that fails to compile ends the process. The message is the unwrap message,
    // then ": ", then the error.
    auto permissions = build_permission_data(context_data::kPermissions);
    if (!permissions) {
        support::process::fatal(std::string(support::process::kUnwrapMessage) + ": " + permissions.error());
    }
    context.permissions = std::move(*permissions);
    // The context owns its own copy of the page store. The store holds only views of fixed data,
    // so copying it does not copy any page bytes.
    context.pages = std::make_unique<PageAssetTable>(pages);
    const auto& icon = context_data::kDefaultWindowIcon;
    context.default_window_icon = {icon.width, icon.height, {icon.rgba.begin(), icon.rgba.end()}};
    // When the global page API is off, page_api_scripts is left untouched.
    if (config.with_global_page_api) {
        context.page_api_scripts = {std::string(shell::core_page_api_script()),
                                    std::string(shell::launcher_page_api_script())};
    }
    return context;
}

shell::ApplicationContext create_generated_context(PageAssetTable pages) { return generated_context(pages); }

}  // namespace client_kavo_lib
