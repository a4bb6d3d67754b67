// The permission data as the generator reads and resolves it, before it is written out as C++.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace gen_context {

// The manifest that holds the client's own commands; its commands are called by their bare names.
inline constexpr const char* kAppManifestName = "__app-acl__";

struct Rule {
    std::string identifier;
    std::optional<std::uint64_t> version;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<nlohmann::json>> scope_allow;
    std::optional<std::vector<nlohmann::json>> scope_deny;
};

struct Group {
    std::string identifier;
    std::string description;
    // Rules or groups: a bare identifier names one of the same manifest, "<manifest>:<identifier>" one of
    // another.
    std::vector<std::string> members;
};

struct Manifest {
    std::string name;
    std::string file;  // where it was read from, for messages
    std::optional<Group> default_group;
    std::map<std::string, Rule> rules;
    std::map<std::string, Group> groups;
};

using Manifests = std::map<std::string, Manifest>;

struct Capability {
    std::string identifier;
    std::string file;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local = false;
    std::vector<std::string> remote;       // URL patterns, placeholders already filled in
    std::vector<std::string> permissions;  // references as in Group::members; bare ones name the client's
};

struct PageContextSpec {
    bool local = false;
    std::string pattern;  // remote only

    friend bool operator==(const PageContextSpec&, const PageContextSpec&) = default;
};

struct GrantSpec {
    std::size_t page_context = 0;  // index into ResolvedPermissions::page_contexts
    std::vector<std::string> windows;
    std::vector<std::string> webviews;

    friend auto operator<=>(const GrantSpec&, const GrantSpec&) = default;
};

struct ScopeSpec {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct ResolvedPermissions {
    std::vector<PageContextSpec> page_contexts;  // each distinct context once
    std::map<std::string, std::vector<GrantSpec>> allowed;
    std::map<std::string, std::vector<GrantSpec>> denied;
    std::map<std::string, ScopeSpec> global_scopes;  // by manifest name
    bool check_own_commands = false;
};

}  // namespace gen_context
