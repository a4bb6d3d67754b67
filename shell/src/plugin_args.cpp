#include "shell/src/plugin_args.h"

#include "support/json/command_args.h"

namespace shell::detail {

namespace {

std::string missing_text(std::string_view command, std::string_view key) {
    return invalid_args_text(command, key,
                             "command " + std::string(command) + " missing required key " + std::string(key));
}

std::string wrong_type_text(std::string_view command, std::string_view key, const nlohmann::json& found,
                            std::string_view expected) {
    return invalid_args_text(
        command, key,
        "invalid type: " + support::json::describe_value(found) + ", expected " + std::string(expected));
}

}  // namespace

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(detail);
}

support::Result<std::optional<nlohmann::json>> optional_arg(const CommandCall& call, std::string_view key) {
    const auto* json = std::get_if<nlohmann::json>(&call.args.value);
    if (!json) {
        return support::fail(invalid_args_text(call.command, key,
                                               "command " + call.command + " expected a value for key " +
                                                   std::string(key) +
                                                   " but the IPC call used a bytes payload"));
    }
    if (!json->is_object()) return support::fail(missing_text(call.command, key));
    auto found = json->find(key);
    if (found == json->end()) return std::optional<nlohmann::json>{};
    return std::optional<nlohmann::json>(*found);
}

support::Result<nlohmann::json> required_arg(const CommandCall& call, std::string_view key) {
    auto value = optional_arg(call, key);
    if (!value) return support::fail(std::move(value).error());
    if (!*value) return support::fail(missing_text(call.command, key));
    return std::move(**value);
}

support::Result<std::uint64_t> arg_u64(const CommandCall& call, std::string_view key) {
    auto value = required_arg(call, key);
    if (!value) return support::fail(std::move(value).error());
    if (!value->is_number_unsigned()) return support::fail(wrong_type_text(call.command, key, *value, "u64"));
    return value->get<std::uint64_t>();
}

support::Result<std::optional<std::string>> optional_arg_string(const CommandCall& call,
                                                                std::string_view key) {
    auto value = optional_arg(call, key);
    if (!value) return support::fail(std::move(value).error());
    if (!*value || (*value)->is_null()) return std::optional<std::string>{};
    if (!(*value)->is_string()) return support::fail(wrong_type_text(call.command, key, **value, "a string"));
    return std::optional<std::string>((*value)->get<std::string>());
}

}  // namespace shell::detail
