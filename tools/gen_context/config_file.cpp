/*
 * Reads the client's configuration JSON into a ConfigSpec, opening one ObjectReader per nested
 * object: build, app with its security object, bundle with its dmg object, and package. Each
 * object's members are read and its finish is called before the code moves on, and the top level
 * is finished last. The helper macros and read_pair return from the enclosing function on the
 * first error, so one failure ends the read. The version must parse as a semantic version and
 * dev_url as a URL, app.windows must be an empty list, and the icon path is joined to the
 * configuration's folder.
 */
#include "tools/gen_context/config_file.h"

#include <limits>

#include "support/semver/semver.h"
#include "support/url/url.h"
#include "tools/gen_context/strict_json.h"

namespace gen_context {

namespace {

// Reads {"<a>": n, "<b>": m} as two numbers within the range of T.
template <class T>
support::Result<std::pair<T, T>> read_pair(const nlohmann::json& value, const std::string& where,
                                           const char* first, const char* second) {
    // Both members are read as 64-bit integers first so that a value that does not fit in T can be
    // detected and reported instead of being cut off by the cast.
    auto reader = ObjectReader::open(value, where);
    if (!reader) return support::fail(reader.error());
    auto a = reader->integer(first);
    if (!a) return support::fail(a.error());
    auto b = reader->integer(second);
    if (!b) return support::fail(b.error());
    if (auto done = reader->finish(); !done) return support::fail(done.error());
    // For uint32_t, a width of -1 is below the minimum of 0; for int32_t, 3000000000 is above the
    // maximum, and both fail here.
    for (std::int64_t n : {*a, *b}) {
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) {
            // The message names the enclosing object's place, not the member that was out of
            // range.
            return support::fail(where + ": " + std::to_string(n) + " is out of range");
        }
    }
    return std::pair<T, T>{static_cast<T>(*a), static_cast<T>(*b)};
}

// config is only written after all three pairs and the reader's finish succeed, so a failure
// leaves its dmg fields as they were.
support::Status read_dmg(const nlohmann::json& value, const std::string& where, ConfigSpec& config) {
    auto reader = ObjectReader::open(value, where);
    if (!reader) return support::fail(reader.error());
    auto window = reader->member("window_size");
    if (!window) return support::fail(window.error());
    auto size = read_pair<std::uint32_t>(**window, reader->place("window_size"), "width", "height");
    if (!size) return support::fail(size.error());
    auto app = reader->member("app_position");
    if (!app) return support::fail(app.error());
    auto app_position = read_pair<std::int32_t>(**app, reader->place("app_position"), "x", "y");
    if (!app_position) return support::fail(app_position.error());
    auto folder = reader->member("applications_folder_position");
    if (!folder) return support::fail(folder.error());
    auto folder_position =
        read_pair<std::int32_t>(**folder, reader->place("applications_folder_position"), "x", "y");
    if (!folder_position) return support::fail(folder_position.error());
    if (auto done = reader->finish(); !done) return support::fail(done.error());
    std::tie(config.dmg_window_width, config.dmg_window_height) = *size;
    std::tie(config.dmg_app_x, config.dmg_app_y) = *app_position;
    std::tie(config.dmg_applications_folder_x, config.dmg_applications_folder_y) = *folder_position;
    return {};
}

// Reads one text member into `out`; keeps the call sites short.
#define GEN_READ_TEXT(reader, key, out)                    \
    do {                                                   \
        auto value_ = (reader).text(key);                  \
        if (!value_) return support::fail(value_.error()); \
        (out) = std::move(*value_);                        \
    } while (false)

// Same shape as GEN_READ_TEXT, but copies the bool instead of moving.
#define GEN_READ_BOOL(reader, key, out)                    \
    do {                                                   \
        auto value_ = (reader).boolean(key);               \
        if (!value_) return support::fail(value_.error()); \
        (out) = *value_;                                   \
    } while (false)

// Declares the locals name_member and name in the caller's scope, so each name can be opened only
// once per function; the caller supplies the final semicolon.
#define GEN_OPEN(name, parent, key)                                       \
    auto name##_member = (parent).member(key);                            \
    if (!name##_member) return support::fail(name##_member.error());      \
    auto name = ObjectReader::open(**name##_member, (parent).place(key)); \
    if (!name) return support::fail(name.error())

}  // namespace

support::Result<ConfigSpec> read_config(const std::filesystem::path& path) {
    auto document = read_json_file(path);
    if (!document) return support::fail(document.error());
    auto top = ObjectReader::open(*document, path.string());
    if (!top) return support::fail(top.error());

    ConfigSpec config;
    GEN_READ_TEXT(*top, "product_name", config.product_name);
    GEN_READ_TEXT(*top, "version", config.version);
    GEN_READ_TEXT(*top, "identifier", config.identifier);
    // The parsed version is discarded; config keeps the text exactly as written.
    if (auto version = support::semver::Version::parse(config.version); !version) {
        return support::fail(top->place("version") + ": \"" + config.version +
                             "\" is not a semantic version: " + version.error());
    }

    GEN_OPEN(build, *top, "build");
    GEN_READ_TEXT(*build, "dev_url", config.dev_url);
    GEN_READ_TEXT(*build, "frontend_dist", config.frontend_dist);
    // Only dev_url is checked; frontend_dist is accepted as any text.
    if (auto url = support::url::Url::parse(config.dev_url); !url) {
        return support::fail(build->place("dev_url") + ": \"" + config.dev_url +
                             "\" is not a URL: " + url.error());
    }
    if (auto done = build->finish(); !done) return support::fail(done.error());

    GEN_OPEN(app, *top, "app");
    auto windows = app->member("windows");
    if (!windows) return support::fail(windows.error());
    // Not opened with a reader: [] passes, while null, an object or ["main"] fail.
    if (!(*windows)->is_array() || !(*windows)->empty()) {
        return support::fail(app->place("windows") +
                             ": must be an empty list; the client creates its windows itself");
    }
    GEN_OPEN(security, *app, "security");
    // A JSON null gives std::nullopt, which later code can tell apart from an empty string.
    auto csp = security->nullable_text("csp");
    if (!csp) return support::fail(csp.error());
    config.csp = *csp;
    GEN_READ_BOOL(*security, "extra_headers", config.extra_headers);
    // security is finished before app's remaining booleans are read, so its unknown keys are
    // reported first.
    if (auto done = security->finish(); !done) return support::fail(done.error());
    GEN_READ_BOOL(*app, "with_global_page_api", config.with_global_page_api);
    GEN_READ_BOOL(*app, "macos_private_api", config.macos_private_api);
    if (auto done = app->finish(); !done) return support::fail(done.error());

    GEN_OPEN(bundle, *top, "bundle");
    auto icons = bundle->texts("icons");
    if (!icons) return support::fail(icons.error());
    config.bundle_icons = std::move(*icons);
    GEN_READ_TEXT(*bundle, "macos_minimum_system_version", config.macos_minimum_system_version);
    GEN_READ_TEXT(*bundle, "ios_minimum_system_version", config.ios_minimum_system_version);
    GEN_READ_TEXT(*bundle, "rpm_release", config.rpm_release);
    auto dmg = bundle->member("dmg");
    if (!dmg) return support::fail(dmg.error());
    // read_dmg opens and finishes its own reader for the dmg object.
    if (auto done = read_dmg(**dmg, bundle->place("dmg"), config); !done) return support::fail(done.error());
    if (auto done = bundle->finish(); !done) return support::fail(done.error());

    GEN_OPEN(package, *top, "package");
    GEN_READ_TEXT(*package, "name", config.package.name);
    GEN_READ_TEXT(*package, "authors", config.package.authors);
    GEN_READ_TEXT(*package, "description", config.package.description);
    GEN_READ_TEXT(*package, "package_name", config.package.package_name);
    if (auto done = package->finish(); !done) return support::fail(done.error());

    std::string icon;
    GEN_READ_TEXT(*top, "default_window_icon", icon);
    // With a configuration at "app/config.json", "icons/a.png" becomes "app/icons/a.png"; an
    // absolute icon path replaces the folder entirely.
    config.default_window_icon = path.parent_path() / icon;
    // The top level is finished only after every nested object, so unknown top-level keys surface
    // last.
    if (auto done = top->finish(); !done) return support::fail(done.error());
    return config;
}

}  // namespace gen_context
