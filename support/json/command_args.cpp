#include "support/json/command_args.h"

#include "support/json/json_reader.h"
#include "support/json/value_wording.h"

namespace support::json {
namespace {

std::string argument_error(std::string_view command, std::string_view key, std::string_view detail) {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += detail;
    return out;
}

support::Result<const nlohmann::json*> find_argument(const CommandArgs& args, std::string_view command,
                                                     std::string_view key) {
    const auto* value = std::get_if<nlohmann::json>(&args.value);
    if (value == nullptr) {
        return support::fail(argument_error(command, key,
                                            "command " + std::string(command) + " expected a value for key " +
                                                std::string(key) + " but the IPC call used a bytes payload"));
    }
    if (value->is_object()) {
        if (auto member = value->find(std::string(key)); member != value->end()) return &*member;
    }
    return support::fail(argument_error(
        command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
}

}  // namespace

support::Result<std::string> command_arg_string(const CommandArgs& args, std::string_view command,
                                                std::string_view key) {
    auto found = find_argument(args, command, key);
    if (!found) return support::fail(std::move(found).error());
    const nlohmann::json& value = **found;
    if (!value.is_string()) {
        return support::fail(argument_error(command, key, invalid_type_description(describe_value(value), "a string")));
    }
    return value.get<std::string>();
}

support::Result<bool> command_arg_bool(const CommandArgs& args, std::string_view command, std::string_view key) {
    auto found = find_argument(args, command, key);
    if (!found) return support::fail(std::move(found).error());
    const nlohmann::json& value = **found;
    if (!value.is_boolean()) {
        return support::fail(
            argument_error(command, key, invalid_type_description(describe_value(value), "a boolean")));
    }
    return value.get<bool>();
}

std::string describe_value(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null: return word_null();
        case Type::boolean: return word_bool(value.get<bool>());
        case Type::number_integer: return word_number(Number{value.get<std::int64_t>()});
        case Type::number_unsigned: return word_number(Number{value.get<std::uint64_t>()});
        case Type::number_float: return word_number(Number{value.get<double>()});
        case Type::string: return word_string(value.get_ref<const std::string&>());
        case Type::array: return word_sequence();
        case Type::object: return word_map();
        case Type::binary: return "byte array";
        case Type::discarded: break;
    }
    return "discarded value";
}

}  // namespace support::json
