// The permission data as the generator reads and resolves it, before it is written out as C++.
#pragma once

#include <compare>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "app/src/context/permission_manifest.h"

namespace gen_context {

// The manifest that holds the client's own commands; its commands are called by their bare names.
inline constexpr const char* kAppManifestName = "__app-acl__";

// The records of a manifest are the client's own (one definition for the generator and the client).
using Rule = client_kavo_lib::PermissionRule;
using Group = client_kavo_lib::PermissionGroup;

// A manifest as read from its file.
struct Manifest : client_kavo_lib::PermissionManifest {
    std::string name;
    std::string file;  // where it was read from, for messages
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
    std::vector<std::string> allow;  // JSON texts
    std::vector<std::string> deny;
};

struct ResolvedPermissions {
    std::vector<PageContextSpec> page_contexts;  // each distinct context once
    std::map<std::string, std::vector<GrantSpec>> allowed;
    std::map<std::string, std::vector<GrantSpec>> denied;
    std::map<std::string, ScopeSpec> global_scopes;  // by manifest name
    bool check_own_commands = false;
};

}  // namespace gen_context
