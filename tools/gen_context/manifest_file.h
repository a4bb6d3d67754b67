// Permission manifests as data files.
//
//   {
//     "name": "core:window",
//     "commands": ["close", "title"],          // each gets "allow-<c>" and "deny-<c>" ("_" written "-")
//     "rules": [ { "identifier": "allow-default-urls",
//                  "version": 1, "description": "...",            // optional
//                  "commands": { "allow": [...], "deny": [...] },  // optional
//                  "scope": { "allow": [...], "deny": [...] } } ], // optional, any JSON values
//     "default": { "description": "", "permissions": ["allow-title"] },
//     "groups": [ { "identifier": "...", "description": "...", "permissions": [...] } ]
//   }
#pragma once

#include <filesystem>

#include "support/core/result.h"
#include "tools/gen_context/permission_model.h"

namespace gen_context {

support::Result<Manifest> read_manifest(const std::filesystem::path& path);

// The allow/deny identifier of a command: "allow-" or "deny-" and the name with "_" written "-".
std::string formed_identifier(std::string_view prefix, std::string_view command);

}  // namespace gen_context
