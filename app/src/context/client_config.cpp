/*
 * Copies the generated constant tables into owning records. client_config turns the configuration
 * data into a ClientConfig, and package_details turns the package data into PackageDetails. The
 * development URL and the version text are parsed along the way, and either failing to parse ends
 * the process.
 */
#include "app/src/context/client_config.h"

#include "app/src/context/context_data.h"
#include "support/process/fatal.h"

namespace client_kavo_lib {

ClientConfig client_config() {
    const context_data::ConfigData& data = context_data::kConfig;
    ClientConfig config;
    config.product_name = data.product_name;
    config.version = data.version;
    config.identifier = data.identifier;
    // A development URL that does not parse stops the process through unwrap; dev_url is never
    // left empty because of a bad URL.
    config.dev_url = support::process::unwrap(support::url::Url::parse(data.dev_url));
    config.frontend_dist = data.frontend_dist;
    // csp stays empty when the data has none, rather than holding an empty string.
    if (data.csp) config.csp = std::string(*data.csp);
    config.extra_headers = data.extra_headers;
    config.with_global_page_api = data.with_global_page_api;
    config.macos_private_api = data.macos_private_api;
    config.bundle_icons.assign(data.bundle_icons.begin(), data.bundle_icons.end());
    config.macos_minimum_system_version = data.macos_minimum_system_version;
    config.ios_minimum_system_version = data.ios_minimum_system_version;
    config.rpm_release = data.rpm_release;
    config.dmg.window_width = data.dmg.window_width;
    config.dmg.window_height = data.dmg.window_height;
    // The data keeps the disk-image coordinates as flat fields; here they are regrouped into x/y
    // position pairs.
    config.dmg.app_position = {data.dmg.app_x, data.dmg.app_y};
    config.dmg.applications_folder_position = {data.dmg.applications_folder_x,
                                               data.dmg.applications_folder_y};
    return config;
}

PackageDetails package_details() {
    const context_data::PackageData& data = context_data::kPackage;
    // A version text that is not valid semver is fatal in the same way as a bad development URL.
    return PackageDetails{
        .name = std::string(data.name),
        .version = support::process::unwrap(support::semver::Version::parse(data.version)),
        .authors = std::string(data.authors),
        .description = std::string(data.description),
        .package_name = std::string(data.package_name),
    };
}

}  // namespace client_kavo_lib
