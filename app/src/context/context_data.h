// The client's build-time data in the form the generator writes it: constant tables of texts with no
// construction at start-up. client_config.h and permission_data.h turn them into records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace client_kavo_lib::context_data {

using Texts = std::span<const std::string_view>;

struct RuleData {
    std::string_view identifier;
    std::optional<std::uint64_t> version;
    std::optional<std::string_view> description;
    Texts allowed_commands;
    Texts denied_commands;
    std::optional<Texts> scope_allow;  // each entry one JSON text
    std::optional<Texts> scope_deny;
};

struct GroupData {
    std::string_view identifier;
    std::string_view description;
    Texts members;
};

struct ManifestData {
    std::string_view name;
    std::optional<GroupData> default_group;
    std::span<const RuleData> rules;  // in identifier order
    std::span<const GroupData> groups;
};

struct PageContextData {
    bool local;
    std::string_view pattern;  // remote only
};

struct GrantData {
    std::uint32_t page_context;  // index into PermissionSource::page_contexts
    Texts window_globs;
    Texts webview_globs;
};

struct CommandData {
    std::string_view key;
    std::span<const GrantData> grants;
};

struct GlobalScopeData {
    std::string_view manifest;
    Texts allow;  // JSON texts
    Texts deny;
};

struct PermissionSource {
    std::span<const ManifestData> manifests;  // in name order
    std::span<const PageContextData> page_contexts;
    std::span<const CommandData> allowed;  // in key order
    std::span<const CommandData> denied;
    std::span<const GlobalScopeData> global_scopes;
    bool check_own_commands;
};

struct DmgLayout {
    std::uint32_t window_width;
    std::uint32_t window_height;
    std::int32_t app_x;
    std::int32_t app_y;
    std::int32_t applications_folder_x;
    std::int32_t applications_folder_y;
};

struct ConfigData {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view dev_url;
    std::string_view frontend_dist;
    Texts bundle_icons;
    std::string_view macos_minimum_system_version;
    std::string_view ios_minimum_system_version;
    std::string_view rpm_release;
    DmgLayout dmg;
    std::optional<std::string_view> csp;
    bool extra_headers;
    bool with_global_page_api;
    bool macos_private_api;
};

struct PackageData {
    std::string_view name;
    std::string_view version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

struct IconData {
    std::uint32_t width;
    std::uint32_t height;
    std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, red, green, blue, alpha
};

// Written by the build (tools/gen_context) from app/config.json, the manifests and the capabilities.
extern const ConfigData kConfig;
extern const PackageData kPackage;
extern const IconData kDefaultWindowIcon;
extern const PermissionSource kPermissions;

}  // namespace client_kavo_lib::context_data
