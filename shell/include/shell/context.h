// What the application hands the shell when it is built: the names the shell answers with, the page store,
// the default window icon, the page API scripts and the resolved permission tables. Nothing else: the
// application keeps the rest of its configuration to itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/glob/glob.h"
#include "support/semver/semver.h"

namespace support::urlpattern {
class UrlPattern;
}

namespace shell {

// ---- Resolved permission tables (what check_command_access and the plugins read) ----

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
};

// Command key ("print_page", "plugin:window|title") -> its grants in order. Ordered by bytes; the
// transparent comparator lets a decision look a key up without building a string.
using CommandTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// What a plugin's scope lets through and keeps out. Each entry is one JSON value as text; a plugin reads
// the entries of its own shape (the launcher's: {"url": glob} and {"path": glob}) and passes over the rest.
struct Scope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct PermissionData {
    CommandTable allowed;
    CommandTable denied;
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
};

// ---- The application ----

// The application as the shell names it: `name` and `version` answer the app plugin's commands of those
// names; `identifier` (reverse-domain) answers `identifier` and names the application-data directory.
struct ApplicationInfo {
    std::string name;
    support::semver::Version version{0, 0, 0};
    std::string identifier;
};

struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, red, green, blue, alpha
};

// Everything the shell is given about the application. Move-only; owned by the shell from build to exit.
struct ApplicationContext {
    ApplicationInfo application;
    std::unique_ptr<AssetProvider> pages;
    WindowIcon default_window_icon;
    // Injected in this order at document start of every page, in the page's own script world; they carry
    // no key (the web process puts it into each message). Normally core_page_api_script() then
    // launcher_page_api_script() (page_api.h).
    std::vector<std::string> page_api_scripts;
    PermissionData permissions;

    ApplicationContext() = default;
    ApplicationContext(ApplicationContext&&) = default;
    ApplicationContext& operator=(ApplicationContext&&) = default;
    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;
};

}  // namespace shell
