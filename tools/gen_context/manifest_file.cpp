/*
 * Reads one permission manifest JSON file into a Manifest, with each object checked through
 * ObjectReader and closed by finish(). Each entry of the top-level "commands" list yields a
 * generated allow rule and a generated deny rule. Explicit rules then go into the same map, so a
 * clash with a generated name fails. The default group is read with its identifier fixed to
 * "default". Named groups must not reuse "default", a rule identifier, or each other's names.
 * Error messages carry the file or the JSON place that ObjectReader reports.
 */
#include "tools/gen_context/manifest_file.h"

#include <algorithm>

#include "tools/gen_context/strict_json.h"

namespace gen_context {

namespace {

// No "-" is allowed, which keeps command names distinct from the identifiers formed_identifier
// derives from them by turning "_" into "-".
bool is_command_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Unlike command names, identifiers accept "-", so generated names such as "allow-set-title" pass
// when checked elsewhere.
bool is_identifier(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

support::Result<std::vector<std::string>> command_list(ObjectReader& reader, std::string_view key) {
    auto list = reader.optional_texts(key);
    if (!list) return support::fail(list.error());
    // A missing key is treated the same as an empty list.
    std::vector<std::string> commands = list->value_or(std::vector<std::string>{});
    for (const auto& command : commands) {
        if (!is_command_name(command)) {
            return support::fail(reader.place(key) + ": \"" + command +
                                 "\" is not a command name (lower-case words joined by \"_\")");
        }
    }
    return commands;
}

// Scope entries are any JSON values; each is kept as its compact text.
support::Result<std::optional<std::vector<std::string>>> scope_list(ObjectReader& reader,
                                                                    std::string_view key) {
    auto member = reader.optional_member(key);
    if (!member) return support::fail(member.error());
    // An absent key gives nullopt while an empty list gives an empty vector. The resolver treats
    // any present list, even an empty one, as carrying scope.
    if (!*member) return std::optional<std::vector<std::string>>{};
    if (!(*member)->is_array()) return support::fail(reader.place(key) + ": expected a list");
    std::vector<std::string> entries;
    // dump() without indentation writes compact JSON, e.g. { "path" : "x" } is kept as
    // {"path":"x"}.
    for (const auto& entry : **member) entries.push_back(entry.dump());
    return std::optional<std::vector<std::string>>(std::move(entries));
}

// A rule object needs only "identifier". Version, description, commands and scope are optional and
// stay at their defaults when absent.
support::Result<Rule> read_rule(const nlohmann::json& value, const std::string& where) {
    auto reader = ObjectReader::open(value, where);
    if (!reader) return support::fail(reader.error());
    Rule rule;
    auto identifier = reader->text("identifier");
    if (!identifier) return support::fail(identifier.error());
    if (!is_identifier(*identifier)) {
        return support::fail(where + ": \"" + *identifier + "\" is not a permission identifier");
    }
    rule.identifier = *identifier;
    auto version = reader->optional_positive("version");
    if (!version) return support::fail(version.error());
    rule.version = *version;
    auto description = reader->optional_text("description");
    if (!description) return support::fail(description.error());
    rule.description = *description;

    auto commands = reader->optional_member("commands");
    if (!commands) return support::fail(commands.error());
    if (*commands) {
        // Inside a rule, "commands" is an object with allow and deny lists, unlike the flat
        // top-level list. finish on this reader closes that object.
        auto commands_reader = ObjectReader::open(**commands, reader->place("commands"));
        if (!commands_reader) return support::fail(commands_reader.error());
        auto allowed = command_list(*commands_reader, "allow");
        if (!allowed) return support::fail(allowed.error());
        auto denied = command_list(*commands_reader, "deny");
        if (!denied) return support::fail(denied.error());
        // The sub-object is finished before its results are moved into the rule, so an extra key
        // fails without leaving a partly filled rule.
        if (auto done = commands_reader->finish(); !done) return support::fail(done.error());
        rule.allowed_commands = std::move(*allowed);
        rule.denied_commands = std::move(*denied);
    }

    auto scope = reader->optional_member("scope");
    if (!scope) return support::fail(scope.error());
    if (*scope) {
        // The scope object follows the same pattern as commands, but its entries are kept as raw
        // JSON texts instead of command names.
        auto scope_reader = ObjectReader::open(**scope, reader->place("scope"));
        if (!scope_reader) return support::fail(scope_reader.error());
        auto allow = scope_list(*scope_reader, "allow");
        if (!allow) return support::fail(allow.error());
        auto deny = scope_list(*scope_reader, "deny");
        if (!deny) return support::fail(deny.error());
        if (auto done = scope_reader->finish(); !done) return support::fail(done.error());
        rule.scope_allow = std::move(*allow);
        rule.scope_deny = std::move(*deny);
    }
    if (auto done = reader->finish(); !done) return support::fail(done.error());
    return rule;
}

// When fixed_identifier is given, the "identifier" key is not read here and is left for finish to
// deal with like any other member. Otherwise the identifier is required and checked.
support::Result<Group> read_group(const nlohmann::json& value, const std::string& where,
                                  std::optional<std::string> fixed_identifier) {
    auto reader = ObjectReader::open(value, where);
    if (!reader) return support::fail(reader.error());
    Group group;
    if (fixed_identifier) {
        group.identifier = *fixed_identifier;
    } else {
        auto identifier = reader->text("identifier");
        if (!identifier) return support::fail(identifier.error());
        if (!is_identifier(*identifier)) {
            return support::fail(where + ": \"" + *identifier + "\" is not a permission identifier");
        }
        group.identifier = *identifier;
    }
    // Unlike a rule, a group must have a description and a permissions list. The member references
    // are not checked here; check_group_members does that after every manifest is loaded.
    auto description = reader->text("description");
    if (!description) return support::fail(description.error());
    group.description = *description;
    auto members = reader->texts("permissions");
    if (!members) return support::fail(members.error());
    group.members = std::move(*members);
    if (auto done = reader->finish(); !done) return support::fail(done.error());
    return group;
}

}  // namespace

// For example, ("allow", "set_title") gives "allow-set-title". The prefix is copied unchanged and
// only "_" in the command is rewritten.
std::string formed_identifier(std::string_view prefix, std::string_view command) {
    std::string identifier(prefix);
    identifier += '-';
    for (char c : command) identifier += c == '_' ? '-' : c;
    return identifier;
}

support::Result<Manifest> read_manifest(const std::filesystem::path& path) {
    auto document = read_json_file(path);
    if (!document) return support::fail(document.error());
    const std::string file = path.string();
    auto reader = ObjectReader::open(*document, file);
    if (!reader) return support::fail(reader.error());

    Manifest manifest;
    manifest.file = file;
    auto name = reader->text("name");
    if (!name) return support::fail(name.error());
    // The name keys the manifest map and prefixes every full reference, so an empty one is
    // refused.
    if (name->empty()) return support::fail(reader->place("name") + ": empty");
    manifest.name = *name;

    // The identifier is copied before the rule is moved into the map, so the duplicate message can
    // still name it.
    auto add_rule = [&](Rule rule) -> support::Status {
        std::string identifier = rule.identifier;
        if (!manifest.rules.emplace(identifier, std::move(rule)).second) {
            return support::fail(file + ": the rule \"" + identifier + "\" is defined twice");
        }
        return {};
    };

    // Generated rules are added before explicit ones, so an explicit rule named "allow-close"
    // fails when "close" is also listed as a command.
    auto commands = command_list(*reader, "commands");
    if (!commands) return support::fail(commands.error());
    for (const auto& command : *commands) {
        Rule allow;
        // The command "close" yields "allow-close", allowing only close, and "deny-close", denying
        // only close.
        allow.identifier = formed_identifier("allow", command);
        allow.allowed_commands = {command};
        Rule deny;
        deny.identifier = formed_identifier("deny", command);
        deny.denied_commands = {command};
        if (auto added = add_rule(std::move(allow)); !added) return support::fail(added.error());
        if (auto added = add_rule(std::move(deny)); !added) return support::fail(added.error());
    }

    auto rules = reader->optional_member("rules");
    if (!rules) return support::fail(rules.error());
    if (*rules) {
        if (!(*rules)->is_array()) return support::fail(reader->place("rules") + ": expected a list");
        for (std::size_t i = 0; i < (*rules)->size(); ++i) {
            // Each element's place ends in its index, e.g. "[2]" for the third rule, so messages
            // point at one entry.
            auto rule = read_rule((**rules)[i], reader->place("rules") + "[" + std::to_string(i) + "]");
            if (!rule) return support::fail(rule.error());
            if (auto added = add_rule(std::move(*rule)); !added) return support::fail(added.error());
        }
    }

    auto default_group = reader->optional_member("default");
    if (!default_group) return support::fail(default_group.error());
    if (*default_group) {
        // The default group is stored apart from the named groups, so a reference to "default"
        // finds it without a map lookup.
        auto group = read_group(**default_group, reader->place("default"), "default");
        if (!group) return support::fail(group.error());
        manifest.default_group = std::move(*group);
    }

    auto groups = reader->optional_member("groups");
    if (!groups) return support::fail(groups.error());
    if (*groups) {
        if (!(*groups)->is_array()) return support::fail(reader->place("groups") + ": expected a list");
        for (std::size_t i = 0; i < (*groups)->size(); ++i) {
            auto group =
                read_group((**groups)[i], reader->place("groups") + "[" + std::to_string(i) + "]", {});
            if (!group) return support::fail(group.error());
            std::string identifier = group->identifier;
            // The group map is only reached when the identifier is neither "default" nor a rule.
            // emplace then rejects a repeat of an earlier group.
            if (identifier == "default" || manifest.rules.contains(identifier) ||
                !manifest.groups.emplace(identifier, std::move(*group)).second) {
                return support::fail(file + ": the identifier \"" + identifier + "\" is defined twice");
            }
        }
    }
    // Generated rules always begin with "allow-" or "deny-", so only an explicit rule can be named
    // "default". That would shadow the default group when references are resolved.
    if (manifest.rules.contains("default")) {
        return support::fail(file + ": \"default\" names the default group and cannot name a rule");
    }
    // finish comes last, after every known key has been read.
    if (auto done = reader->finish(); !done) return support::fail(done.error());
    return manifest;
}

}  // namespace gen_context
