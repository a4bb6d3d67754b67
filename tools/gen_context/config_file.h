// The client's configuration file (app/config.json).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/core/result.h"

namespace gen_context {

struct ConfigSpec {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    std::string macos_minimum_system_version;
    std::string ios_minimum_system_version;
    std::string rpm_release;
    std::uint32_t dmg_window_width = 0;
    std::uint32_t dmg_window_height = 0;
    std::int32_t dmg_app_x = 0;
    std::int32_t dmg_app_y = 0;
    std::int32_t dmg_applications_folder_x = 0;
    std::int32_t dmg_applications_folder_y = 0;
    std::optional<std::string> csp;
    bool extra_headers = false;
    bool with_global_page_api = false;
    bool macos_private_api = false;
    std::filesystem::path default_window_icon;  // resolved against the configuration's folder

    struct Package {
        std::string name;
        std::string authors;
        std::string description;
        std::string package_name;
    } package;
};

// Reads and checks the file: unknown keys, a version that is not a semantic version, a development URL
// that does not parse and declared windows (the client opens its windows itself) are errors.
support::Result<ConfigSpec> read_config(const std::filesystem::path& path);

}  // namespace gen_context
