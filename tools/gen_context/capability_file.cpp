/*
 * Reads one capability JSON file into a Capability and fills "@NAME@" placeholders in its remote
 * patterns from the build settings. read_capability reads the members in a fixed order through an
 * ObjectReader, returning the first error it meets. It then calls the reader's finish and only
 * afterwards checks that the result would grant something. substitute_settings scans the text left
 * to right, copying the text between placeholders, and fails on a well-formed name that the
 * settings lack.
 */
#include "tools/gen_context/capability_file.h"

#include <algorithm>

#include "tools/gen_context/strict_json.h"

namespace gen_context {

namespace {

// An empty name is never a setting, so "@@" stays as literal text instead of matching an empty
// key; "b.c" fails on the dot.
bool is_setting_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

}  // namespace

support::Result<std::string> substitute_settings(std::string_view text, const Substitutions& settings) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t open = text.find('@', pos);
        if (open == std::string_view::npos) break;
        // With no closing "@", the name stays empty and the lone "@" is copied as it is.
        std::size_t close = text.find('@', open + 1);
        std::string_view name =
            close == std::string_view::npos ? std::string_view{} : text.substr(open + 1, close - open - 1);
        if (!is_setting_name(name)) {
            // An "@" that starts no placeholder (user information in a pattern) stays as it is.
            out.append(text.substr(pos, open + 1 - pos));
            // Resuming just after this "@" lets it be skipped while a later "@" can still open a
            // placeholder: "a@b@C@" keeps "a@b" and then tries "@C@".
            pos = open + 1;
            continue;
        }
        // The map's std::less<> comparator lets find take the string_view without building a
        // std::string.
        auto setting = settings.find(name);
        if (setting == settings.end()) {
            return support::fail("\"" + std::string(text) + "\" uses the setting @" + std::string(name) +
                                 "@, which the build does not provide");
        }
        out.append(text.substr(pos, open - pos));
        out += setting->second;
        // Skipping past the closing "@" keeps it from opening another placeholder.
        pos = close + 1;
    }
    // Copies the tail after the last placeholder, or the whole text when it has none; an empty
    // text yields an empty result.
    out.append(text.substr(pos));
    return out;
}

support::Result<Capability> read_capability(const std::filesystem::path& path,
                                            const Substitutions& settings) {
    auto document = read_json_file(path);
    if (!document) return support::fail(document.error());
    const std::string file = path.string();
    auto reader = ObjectReader::open(*document, file);
    if (!reader) return support::fail(reader.error());

    Capability capability;
    capability.file = file;
    auto identifier = reader->text("identifier");
    if (!identifier) return support::fail(identifier.error());
    capability.identifier = *identifier;
    // Documentation only; the context does not carry it.
    if (auto description = reader->optional_text("description"); !description) {
        return support::fail(description.error());
    }
    auto windows = reader->optional_texts("windows");
    if (!windows) return support::fail(windows.error());
    // An absent list becomes an empty one, which the check below treats like an explicit [].
    capability.windows = windows->value_or(std::vector<std::string>{});
    auto webviews = reader->optional_texts("webviews");
    if (!webviews) return support::fail(webviews.error());
    capability.webviews = webviews->value_or(std::vector<std::string>{});
    auto local = reader->optional_boolean("local");
    if (!local) return support::fail(local.error());
    capability.local = local->value_or(false);
    auto remote = reader->optional_texts("remote");
    if (!remote) return support::fail(remote.error());
    // Duplicates are compared after substitution, so "@A@" and "@B@" that fill to the same text
    // count as listed twice.
    for (const auto& pattern : remote->value_or(std::vector<std::string>{})) {
        auto filled = substitute_settings(pattern, settings);
        if (!filled) return support::fail(reader->place("remote") + ": " + filled.error());
        if (std::find(capability.remote.begin(), capability.remote.end(), *filled) !=
            capability.remote.end()) {
            return support::fail(reader->place("remote") + ": \"" + *filled + "\" is listed twice");
        }
        capability.remote.push_back(std::move(*filled));
    }
    // Unlike the lists above, permissions must be present.
    auto permissions = reader->texts("permissions");
    if (!permissions) return support::fail(permissions.error());
    capability.permissions = std::move(*permissions);
    if (auto done = reader->finish(); !done) return support::fail(done.error());

    // These checks run after finish, so malformed members are reported before these checks run.
    if (capability.windows.empty() && capability.webviews.empty()) {
        return support::fail(file + ": names no window and no webview, so it would grant nothing");
    }
    if (!capability.local && capability.remote.empty()) {
        return support::fail(file + ": allows neither local nor remote pages, so it would grant nothing");
    }
    return capability;
}

}  // namespace gen_context
