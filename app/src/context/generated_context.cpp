#include "app/src/context/generated_context.h"

#include <memory>

#include "app/src/context/context_data.h"
#include "app/src/context/permission_data.h"
#include "shell/page_api.h"
#include "support/process/fatal.h"
#include "support/semver/semver.h"
#include "support/url/url.h"

namespace client_kavo_lib {

namespace {

shell::ClientConfig make_config(const context_data::ConfigData& data) {
    shell::ClientConfig config;
    config.product_name = data.product_name;
    config.version = data.version;
    config.identifier = data.identifier;
    config.dev_url = support::process::unwrap(support::url::Url::parse(data.dev_url));
    config.frontend_dist = data.frontend_dist;
    config.bundle_icons.assign(data.bundle_icons.begin(), data.bundle_icons.end());
    config.macos_minimum_system_version = data.macos_minimum_system_version;
    config.ios_minimum_system_version = data.ios_minimum_system_version;
    config.rpm_release = data.rpm_release;
    config.dmg.window_width = data.dmg.window_width;
    config.dmg.window_height = data.dmg.window_height;
    config.dmg.app_position = {data.dmg.app_x, data.dmg.app_y};
    config.dmg.applications_folder_position = {data.dmg.applications_folder_x,
                                               data.dmg.applications_folder_y};
    if (data.csp) config.csp = std::string(*data.csp);
    config.extra_headers = data.extra_headers;
    config.with_global_page_api = data.with_global_page_api;
    config.macos_private_api = data.macos_private_api;
    return config;
}

shell::PackageDetails make_package(const context_data::PackageData& data) {
    return shell::PackageDetails{
        .name = std::string(data.name),
        .version = support::process::unwrap(support::semver::Version::parse(data.version)),
        .authors = std::string(data.authors),
        .description = std::string(data.description),
        .package_name = std::string(data.package_name),
    };
}

}  // namespace

shell::ApplicationContext generated_context(PageAssetTable pages) {
    shell::ApplicationContext context;
    context.config = make_config(context_data::kConfig);
    context.package = make_package(context_data::kPackage);
    auto permissions = build_permission_data(context_data::kPermissions);
    if (!permissions) {
        support::process::fatal(std::string(support::process::kUnwrapMessage) + ": " + permissions.error());
    }
    context.permissions = std::move(*permissions);
    context.pages = std::make_unique<PageAssetTable>(pages);
    const auto& icon = context_data::kDefaultWindowIcon;
    context.default_window_icon = {icon.width, icon.height, {icon.rgba.begin(), icon.rgba.end()}};
    if (context.config.with_global_page_api) {
        context.page_api_scripts = {std::string(shell::core_page_api_script()),
                                    std::string(shell::launcher_page_api_script())};
    }
    return context;
}

shell::ApplicationContext create_generated_context(PageAssetTable pages) { return generated_context(pages); }

}  // namespace client_kavo_lib
