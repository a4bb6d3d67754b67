// The permission manifests: the client's own (`__app-acl__`) and the shell's, as records. The generator
// (tools/gen_context) reads them from their files into these records and resolves the capabilities against
// them; the client keeps them as build-time data (permission_manifests()). At run time nothing reads them:
// the shell checks calls against the resolved tables alone.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace client_kavo_lib {

struct PermissionRule {
    std::string identifier;
    std::optional<std::uint64_t> version;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    // Scope entries, each one JSON value as text.
    std::optional<std::vector<std::string>> scope_allow;
    std::optional<std::vector<std::string>> scope_deny;
    std::optional<std::vector<std::string>> platforms;  // absent: every platform
};

struct PermissionGroup {
    std::string identifier;
    std::string description;
    // Rules or groups: a bare identifier names one of the same manifest, "<manifest>:<identifier>" one of
    // another.
    std::vector<std::string> members;
};

struct PermissionManifest {
    std::optional<PermissionGroup> default_group;
    std::map<std::string, PermissionRule> rules;  // by identifier
    std::map<std::string, PermissionGroup> groups;
    std::optional<std::string> global_scope_schema;  // one JSON value as text
};

// By manifest name. std::map<std::string, ...> orders by bytes: a name that is a prefix of another comes
// first.
using PermissionManifests = std::map<std::string, PermissionManifest>;

}  // namespace client_kavo_lib
