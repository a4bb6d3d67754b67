// Resolving capabilities against the manifests into the tables that decide command calls at run time.
#pragma once

#include <vector>

#include "support/core/result.h"
#include "tools/gen_context/permission_model.h"

namespace gen_context {

// Every member of every group of every manifest must name an existing rule or group.
support::Status check_group_members(const Manifests& manifests);

// Grants of each capability: every command that an expanded permission allows gets one grant per page
// context of the capability (local first, then the remote patterns in order), each with the capability's
// window and webview patterns. Scope entries of a rule that names no command join its manifest's global
// scope. Fails on a reference to a missing manifest, rule or group, on groups that include each other, and
// on scope entries of a rule that also names commands (per-command scopes are not supported).
support::Result<ResolvedPermissions> resolve_permissions(const Manifests& manifests,
                                                         const std::vector<Capability>& capabilities);

// The table key of a command of a manifest: the bare name for the client's own manifest,
// "plugin:<plugin>|<command>" otherwise (the plugin is the manifest name without "core:").
std::string command_key(const std::string& manifest_name, const std::string& command);

}  // namespace gen_context
