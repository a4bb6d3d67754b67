// A capability as a data file: which windows (or webviews), from which pages, may use which permissions.
//
//   {
//     "identifier": "client-capability", "description": "...",
//     "windows": ["main"], "webviews": [],
//     "local": true,
//     "remote": ["https://*.@SERVICE_DOMAIN@/*"],
//     "permissions": ["core:default", "allow-print-page"]
//   }
//
// "@NAME@" in a remote pattern is replaced by the build setting NAME; an unknown name is an error.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "support/core/result.h"
#include "tools/gen_context/permission_model.h"

namespace gen_context {

using Substitutions = std::map<std::string, std::string, std::less<>>;

support::Result<Capability> read_capability(const std::filesystem::path& path, const Substitutions& settings);

// Replaces every "@NAME@" (NAME of upper-case letters, digits and "_") by its setting.
support::Result<std::string> substitute_settings(std::string_view text, const Substitutions& settings);

}  // namespace gen_context
