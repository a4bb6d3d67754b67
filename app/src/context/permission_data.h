// Turning the generated permission tables into the shell's permission data, compiling every pattern.
#pragma once

#include "app/src/context/context_data.h"
#include "shell/context.h"
#include "support/core/result.h"

namespace client_kavo_lib {

// The manifests, the allowed and denied tables (window and webview labels compiled as globs, remote page
// patterns as URL patterns, each pattern compiled once and shared by the grants that name it), the global
// scopes and the own-command flag. Fails on a pattern or a scope entry that does not parse.
support::Result<shell::PermissionData> build_permission_data(const context_data::PermissionSource& source);

}  // namespace client_kavo_lib
