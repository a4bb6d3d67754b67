// What the application hands the shell when it is built: configuration, package details, the page store,
// the default window icon, the page API scripts and the permission data.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/glob/glob.h"
#include "support/semver/semver.h"
#include "support/url/url.h"

namespace support::urlpattern {
class UrlPattern;
}

namespace shell {

// ---- Permission manifests (carried for the record; the call-time check reads only the resolved tables) ----

struct PermissionRule {
    std::string identifier;
    std::optional<std::uint64_t> version;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<nlohmann::json>> scope_allow;
    std::optional<std::vector<nlohmann::json>> scope_deny;
    std::optional<std::vector<std::string>> platforms;
};

struct PermissionGroup {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;
};

// std::map<std::string, ...> orders by bytes: a name that is a prefix of another comes first.
struct PermissionManifest {
    std::optional<PermissionGroup> default_group;
    std::map<std::string, PermissionRule> rules;
    std::map<std::string, PermissionGroup> groups;
    std::optional<nlohmann::json> global_scope_schema;
};

// ---- Resolved permission tables (what check_command_access reads) ----

// Which pages a grant covers: the shell's own local pages, or remote pages whose URL matches `pattern`.
struct PageContext {
    bool local = false;
    std::string pattern_text;                                        // remote only
    std::shared_ptr<const support::urlpattern::UrlPattern> pattern;  // remote only; shared between copies

    static PageContext local_pages() { return PageContext{true, {}, nullptr}; }
    static PageContext remote(std::string text,
                              std::shared_ptr<const support::urlpattern::UrlPattern> compiled) {
        return PageContext{false, std::move(text), std::move(compiled)};
    }
};

// One way in which a command may be called.
struct CommandGrant {
    PageContext page_context;
    std::vector<support::glob::Glob> window_globs;   // matched against the calling window's label
    std::vector<support::glob::Glob> webview_globs;  // matched against the calling webview's label
    std::optional<std::uint64_t> scope_number;       // key into PermissionData::command_scopes
};

// Command key ("print_page", "plugin:window|title") -> its grants in order. Ordered by bytes; the
// transparent comparator lets a decision look a key up without building a string.
using CommandTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct Scope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct PermissionData {
    std::map<std::string, PermissionManifest> manifests;
    CommandTable allowed;
    CommandTable denied;
    std::map<std::uint64_t, Scope> command_scopes;
    std::map<std::string, Scope, std::less<>> global_scopes;  // by manifest name, e.g. "opener"
    // Whether keys without the "plugin:" prefix are checked also when a local page calls them.
    bool check_own_commands = true;
};

// ---- Page store ----

// The store of the application's own pages, served by the shell's asset scheme. Keys are paths with a
// leading "/" ("/index.html"), compared byte for byte.
class AssetProvider {
  public:
    virtual ~AssetProvider() = default;
    // Called once when the application is built, before any lookup.
    virtual void setup() = 0;
    // The decoded bytes of the page, or nothing when the key is unknown (or its bytes cannot be decoded).
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
    // Every entry with its stored bytes, in the store's order.
    virtual std::vector<std::pair<std::string, std::span<const std::uint8_t>>> iterate() const = 0;
    // Content-security hashes for the page (global ones first).
    virtual std::vector<std::string> csp_hashes(std::string_view key) const = 0;
};

// ---- Configuration ----

struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, red, green, blue, alpha
};

struct DiskImagePosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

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
    std::vector<std::string> bundle_icons;
    std::string macos_minimum_system_version;
    std::string ios_minimum_system_version;
    std::string rpm_release;
    DiskImageLayout dmg;
    std::vector<std::string> windows;  // windows declared by the configuration; the shell opens none itself
    std::optional<std::string> csp;
    bool extra_headers = false;  // whether the asset scheme adds its optional security headers
    bool with_global_page_api = true;
    bool macos_private_api = false;  // needed for transparent windows on macOS
};

struct PackageDetails {
    std::string name;
    support::semver::Version version{0, 0, 0};
    std::string authors;
    std::string description;
    std::string package_name;
};

// Everything the shell is given about the application. Move-only; owned by the shell from build to exit.
struct ApplicationContext {
    ClientConfig config;
    PackageDetails package;
    std::unique_ptr<AssetProvider> pages;
    WindowIcon default_window_icon;
    // Injected in this order at document start of every page (templates: the shell fills in its
    // per-process key). Normally core_page_api_script() then launcher_page_api_script() (page_api.h).
    std::vector<std::string> page_api_scripts;
    PermissionData permissions;

    ApplicationContext() = default;
    ApplicationContext(ApplicationContext&&) = default;
    ApplicationContext& operator=(ApplicationContext&&) = default;
    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;
};

}  // namespace shell
