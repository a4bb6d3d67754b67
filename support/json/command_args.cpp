/*
 * Reads and checks a command call's arguments. find_command_arg locates a key in the JSON object
 * and required_command_arg turns its absence into the missing-key failure; the string and bool
 * readers build on that. Every fault is worded through invalid_args_text. check_command_args_depth
 * bounds nesting with an explicit stack, and describe_value words a found value for the wrong-type
 * text.
 */
#include "support/json/command_args.h"

#include <utility>
#include <vector>

#include "support/json/json_reader.h"
#include "support/json/value_wording.h"

namespace support::json {
namespace {

// Whether `value`, standing at nesting level `level` when it is a container, holds containers nested
// deeper than `limit` levels.
bool nests_deeper_than(const nlohmann::json& value, std::size_t level, std::size_t limit) {
    // Each entry pairs a value with the level it would have as a container, and scalars are popped
    // and ignored, so only containers count. With limit 2 and starting level 1, `[[[]]]` has its
    // innermost array at level 3, so this returns true.
    std::vector<std::pair<const nlohmann::json*, std::size_t>> open{{&value, level}};
    while (!open.empty()) {
        auto [current, depth] = open.back();
        open.pop_back();
        if (!current->is_structured()) continue;
        // The check comes before the children are pushed, so an empty container one level past the
        // limit still counts.
        if (depth > limit) return true;
        for (const auto& child : *current) open.emplace_back(&child, depth + 1);
    }
    return false;
}

}  // namespace

support::Result<const nlohmann::json*> required_command_arg(const CommandArgs& args, std::string_view command,
                                                            std::string_view key) {
    auto found = find_command_arg(args, command, key);
    // find_command_arg gives a null pointer only for an object that lacks the key; its own
    // failures pass through unchanged.
    if (found && *found == nullptr) return support::fail(missing_arg_text(command, key));
    return found;
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail) {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += detail;
    return out;
}

std::string missing_arg_text(std::string_view command, std::string_view key) {
    return invalid_args_text(command, key,
                             "command " + std::string(command) + " missing required key " + std::string(key));
}

std::string wrong_arg_type_text(std::string_view command, std::string_view key, const nlohmann::json& found,
                                std::string_view expected) {
    return invalid_args_text(command, key, invalid_type_description(describe_value(found), expected));
}

support::Result<const nlohmann::json*> find_command_arg(const CommandArgs& args, std::string_view command,
                                                        std::string_view key) {
    const auto* value = std::get_if<nlohmann::json>(&args.value);
    if (value == nullptr) {
        return support::fail(invalid_args_text(command, key,
                                               "command " + std::string(command) +
                                                   " expected a value for key " + std::string(key) +
                                                   " but the IPC call used a bytes payload"));
    }
    // A JSON value that is no object (array, string, null and so on) gets the missing-key text,
    // not a type error.
    if (!value->is_object()) return support::fail(missing_arg_text(command, key));
    auto member = value->find(std::string(key));
    // Absence is a null pointer, not a failure, so each caller decides whether a missing key is an
    // error.
    if (member == value->end()) return nullptr;
    return &*member;
}

support::Status check_command_args_depth(const nlohmann::json& args, std::string_view command) {
    constexpr std::size_t limit = Reader::kMaxDepth;
    constexpr std::string_view detail = "recursion limit exceeded";
    // This matches the reader, which refuses to open one more container once kMaxDepth are open.
    // Arguments that are no object form a single tree at level 1, so a fault names "args". For an
    // object, each member value starts at level 2, and the first member that is too deep names the
    // error.
    if (!args.is_object()) {
        if (nests_deeper_than(args, 1, limit)) {
            return support::fail(invalid_args_text(command, "args", detail));
        }
        return {};
    }
    for (const auto& [key, value] : args.items()) {
        if (nests_deeper_than(value, 2, limit)) return support::fail(invalid_args_text(command, key, detail));
    }
    return {};
}

support::Result<std::string> command_arg_string(const CommandArgs& args, std::string_view command,
                                                std::string_view key) {
    auto found = required_command_arg(args, command, key);
    if (!found) return support::fail(std::move(found).error());
    // required_command_arg never succeeds with a null pointer, so the double dereference has a
    // value behind it.
    const nlohmann::json& value = **found;
    if (!value.is_string()) return support::fail(wrong_arg_type_text(command, key, value, "a string"));
    return value.get<std::string>();
}

support::Result<bool> command_arg_bool(const CommandArgs& args, std::string_view command,
                                       std::string_view key) {
    auto found = required_command_arg(args, command, key);
    if (!found) return support::fail(std::move(found).error());
    const nlohmann::json& value = **found;
    if (!value.is_boolean()) return support::fail(wrong_arg_type_text(command, key, value, "a boolean"));
    return value.get<bool>();
}

std::string describe_value(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
            return word_null();
        case Type::boolean:
            return word_bool(value.get<bool>());
        case Type::number_integer:
            // Each number is read in the type it is stored as, so a signed, an unsigned and a
            // floating value are each worded with their own exact value.
            return word_number(Number{value.get<std::int64_t>()});
        case Type::number_unsigned:
            return word_number(Number{value.get<std::uint64_t>()});
        case Type::number_float:
            return word_number(Number{value.get<double>()});
        case Type::string:
            return word_string(value.get_ref<const std::string&>());
        case Type::array:
            return word_sequence();
        case Type::object:
            return word_map();
        case Type::binary:
            return "byte array";
        // Discarded leaves the switch and reaches the final return, which also covers any type the
        // switch does not list.
        case Type::discarded:
            break;
    }
    return "discarded value";
}

}  // namespace support::json
