/*
 * Reads a command call's JSON arguments by key, turning a missing key or a wrong type into a
 * failed Result. The error texts come from support::json. optional_arg_string and arg_u64 build on
 * optional_arg and required_arg, adding a type check before the value is converted.
 */
#include "shell/src/plugin_args.h"

#include "support/json/command_args.h"

namespace shell::detail {

support::Result<std::optional<nlohmann::json>> optional_arg(const CommandCall& call, std::string_view key) {
    auto found = support::json::find_command_arg(call.args, call.command, key);
    if (!found) return support::fail(std::move(found).error());
    // A null pointer from the lookup means the key is absent; otherwise the value is copied out.
    if (*found == nullptr) return std::optional<nlohmann::json>{};
    return std::optional<nlohmann::json>(**found);
}

support::Result<nlohmann::json> required_arg(const CommandCall& call, std::string_view key) {
    auto found = support::json::required_command_arg(call.args, call.command, key);
    if (!found) return support::fail(std::move(found).error());
    return **found;
}

support::Result<std::uint64_t> arg_u64(const CommandCall& call, std::string_view key) {
    auto value = required_arg(call, key);
    if (!value) return support::fail(std::move(value).error());
    // Only unsigned integers pass: a negative number or a fraction fails with a "u64" type error.
    if (!value->is_number_unsigned()) {
        return support::fail(support::json::wrong_arg_type_text(call.command, key, *value, "u64"));
    }
    return value->get<std::uint64_t>();
}

support::Result<std::optional<std::string>> optional_arg_string(const CommandCall& call,
                                                                std::string_view key) {
    auto value = optional_arg(call, key);
    if (!value) return support::fail(std::move(value).error());
    // An absent key and an explicit JSON null both give no value. A page passing null for `with`
    // is therefore treated as not passing it.
    if (!*value || (*value)->is_null()) return std::optional<std::string>{};
    if (!(*value)->is_string()) {
        return support::fail(support::json::wrong_arg_type_text(call.command, key, **value, "a string"));
    }
    return std::optional<std::string>((*value)->get<std::string>());
}

}  // namespace shell::detail
