// The arguments of a page's command call, and the reader of one argument.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/core/result.h"

namespace support::json {

// What a command call carries: a JSON value (pages send an object) or a raw byte payload.
struct CommandArgs {
    std::variant<nlohmann::json, std::vector<std::uint8_t>> value;
};

// The texts of a faulty argument, the same for every command reader (the client's and the shell's plugins):
// "invalid args `{key}` for command `{command}`: {detail}".
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);
// ... with the detail "command {command} missing required key {key}".
std::string missing_arg_text(std::string_view command, std::string_view key);
// ... with the detail "invalid type: {found}, expected {expected}", {found} as describe_value words it.
std::string wrong_arg_type_text(std::string_view command, std::string_view key, const nlohmann::json& found,
                                std::string_view expected);

// The argument `key` of the call of `command`, or null when the arguments are an object without it. Fails
// with the missing text when the arguments are no object, and with
// "command {command} expected a value for key {key} but the IPC call used a bytes payload" as the detail
// for a bytes payload. The pointer refers into `args`.
support::Result<const nlohmann::json*> find_command_arg(const CommandArgs& args, std::string_view command,
                                                        std::string_view key);
// The same, for an argument that must be present: an object without it fails with the missing text.
support::Result<const nlohmann::json*> required_command_arg(const CommandArgs& args, std::string_view command,
                                                            std::string_view key);

// The argument `key` of the call of `command`, which must be a JSON string / true or false.
// Fails with "invalid args `{key}` for command `{command}`: {detail}", the detail being
//   "command {command} missing required key {key}"        (no such key, or the arguments are no object),
//   "command {command} expected a value for key {key} but the IPC call used a bytes payload",
//   "invalid type: {found}, expected a string" / "... expected a boolean"   (null is a wrong type too).
support::Result<std::string> command_arg_string(const CommandArgs& args, std::string_view command,
                                                std::string_view key);
support::Result<bool> command_arg_bool(const CommandArgs& args, std::string_view command,
                                       std::string_view key);

// Arguments are read as far as the JSON reader reads: containers nested deeper than Reader::kMaxDepth
// levels (the arguments' own object or array is the first) give
// "invalid args `{key}` for command `{command}`: recursion limit exceeded", {key} being the first such
// argument (or "args" when the arguments are no object). Walks without recursion, so that nothing later
// recurses as deep as a page chose.
support::Status check_command_args_depth(const nlohmann::json& args, std::string_view command);

// The wording of a value in an invalid-type text: null, boolean `true`, integer `1`, integer `-1`,
// floating point `1.5`, string "text", sequence, map (byte array for a binary value).
std::string describe_value(const nlohmann::json& value);

}  // namespace support::json
