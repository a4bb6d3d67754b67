// Reading the arguments of the shell's own plugin commands, with the texts of the command-argument reader
// (support/json/command_args.h).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/command.h"
#include "support/core/result.h"

namespace shell::detail {

// The value of the key, or nothing when the key is absent (a bytes payload or arguments that are no object
// give the reader's error).
support::Result<std::optional<nlohmann::json>> optional_arg(const CommandCall& call, std::string_view key);
// The value of the key, which must be present.
support::Result<nlohmann::json> required_arg(const CommandCall& call, std::string_view key);
// A non-negative integer.
support::Result<std::uint64_t> arg_u64(const CommandCall& call, std::string_view key);
// A string, or nothing when the key is absent or null.
support::Result<std::optional<std::string>> optional_arg_string(const CommandCall& call,
                                                                std::string_view key);

}  // namespace shell::detail
