// Turning the generated permission data into records: the shell's permission tables, compiling every
// pattern, and the manifests they were resolved from.
#pragma once

#include "app/src/context/context_data.h"
#include "app/src/context/permission_manifest.h"
#include "shell/context.h"
#include "support/core/result.h"

namespace client_kavo_lib {

// The allowed and denied tables (window and webview labels compiled as globs, remote page patterns as URL
// patterns, each pattern compiled once and shared by the grants that name it), the global scopes and the
// own-command flag. Fails on a pattern that does not compile or a scope entry that is not one JSON value.
support::Result<shell::PermissionData> build_permission_data(const context_data::PermissionSource& source);

// The client's and the shell's manifests as the build wrote them, in name order.
PermissionManifests permission_manifests();

}  // namespace client_kavo_lib
