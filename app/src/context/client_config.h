// The client's configuration record and package details, as app/config.json declares them. The shell is
// handed only what it reads of them (generated_context); the rest, packaging for other platforms among it,
// is build-time data of the client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/semver/semver.h"
#include "support/url/url.h"

namespace client_kavo_lib {

struct DiskImagePosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Where the macOS disk image places its window and icons.
struct DiskImageLayout {
    std::uint32_t window_width = 0;
    std::uint32_t window_height = 0;
    DiskImagePosition app_position;
    DiskImagePosition applications_folder_position;
};

struct ClientConfig {
    std::string product_name;
    std::string version;
    std::string identifier;  // names the application-data directory
    std::optional<support::url::Url> dev_url;
    std::string frontend_dist;
    std::vector<std::string> windows;  // windows declared by the configuration; the shell opens none itself
    std::optional<std::string> csp;
    bool extra_headers = false;  // whether the asset scheme would add its optional security headers
    bool with_global_page_api = true;
    bool macos_private_api = false;  // needed for transparent windows on macOS
    // Packaging.
    std::vector<std::string> bundle_icons;
    std::string macos_minimum_system_version;
    std::string ios_minimum_system_version;
    std::string rpm_release;
    DiskImageLayout dmg;
};

struct PackageDetails {
    std::string name;
    support::semver::Version version{0, 0, 0};
    std::string authors;
    std::string description;
    std::string package_name;
};

// The records made from the build-time data. The data is fixed at build time; should the development URL
// or the version fail to parse, this is a fatal error.
ClientConfig client_config();
PackageDetails package_details();

}  // namespace client_kavo_lib
