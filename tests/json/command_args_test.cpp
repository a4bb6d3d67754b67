// Reading one argument of a command call, and the texts of its three faults.
#include "support/json/command_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;
using support::json::command_arg_bool;
using support::json::command_arg_string;
using support::json::CommandArgs;
using support::json::describe_value;

// json::parse throws on malformed text, so every literal passed here must be valid JSON; faults
// are exercised through the value's shape, not its syntax.
CommandArgs parsed(const char* text) { return CommandArgs{json::parse(text)}; }

TEST(CommandArgs, ReadsTheValueOfItsKey) {
    // The value comes back exactly as stored: the surrounding and inner spaces survive, and the
    // unrelated key is ignored.
    auto url = command_arg_string(parsed(R"({"url":" https://a.example/x y ","other":1})"),
                                  "open_external_url", "url");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(*url, " https://a.example/x y ");

    EXPECT_EQ(
        command_arg_bool(parsed(R"({"withProgress":true})"), "resize_update_window", "withProgress").value(),
        true);
    EXPECT_EQ(
        command_arg_bool(parsed(R"({"withProgress":false})"), "resize_update_window", "withProgress").value(),
        false);
    // An empty string counts as a present value, not as a missing key.
    EXPECT_EQ(command_arg_string(parsed(R"({"url":""})"), "c", "url").value(), "");
}

TEST(CommandArgs, FaultsOfAStringArgument) {
    // Every error is this prefix, naming the key and then the command, followed by a detail.
    const std::string prefix = "invalid args `url` for command `open_external_url`: ";
    struct Case {
        CommandArgs args;
        std::string detail;
    };
    // A key differing only in case, or a top-level value that is not an object, reads as missing.
    // A bytes payload, even an empty one, gets its own wording. A present value of the wrong type
    // is worded by its kind and, for scalars, its value.
    const std::vector<Case> cases = {
        {parsed("{}"), "command open_external_url missing required key url"},
        {parsed(R"({"URL":"x"})"), "command open_external_url missing required key url"},
        {parsed("null"), "command open_external_url missing required key url"},
        {parsed(R"(["url"])"), "command open_external_url missing required key url"},
        {parsed(R"("url")"), "command open_external_url missing required key url"},
        {CommandArgs{std::vector<std::uint8_t>{'u', 'r', 'l'}},
         "command open_external_url expected a value for key url but the IPC call used a bytes payload"},
        {CommandArgs{std::vector<std::uint8_t>{}},
         "command open_external_url expected a value for key url but the IPC call used a bytes payload"},
        {parsed(R"({"url":5})"), "invalid type: integer `5`, expected a string"},
        {parsed(R"({"url":-5})"), "invalid type: integer `-5`, expected a string"},
        {parsed(R"({"url":2.5})"), "invalid type: floating point `2.5`, expected a string"},
        {parsed(R"({"url":null})"), "invalid type: null, expected a string"},
        {parsed(R"({"url":true})"), "invalid type: boolean `true`, expected a string"},
        {parsed(R"({"url":["https://a"]})"), "invalid type: sequence, expected a string"},
        {parsed(R"({"url":{}})"), "invalid type: map, expected a string"},
    };
    for (const Case& c : cases) {
        auto url = command_arg_string(c.args, "open_external_url", "url");
        // ASSERT stops the case before error() would be read from a result that holds a value.
        ASSERT_FALSE(url.has_value()) << c.detail;
        EXPECT_EQ(url.error(), prefix + c.detail);
    }
}

TEST(CommandArgs, FaultsOfABooleanArgument) {
    const std::string prefix = "invalid args `withProgress` for command `resize_update_window`: ";
    struct Case {
        CommandArgs args;
        std::string detail;
    };
    // A default CommandArgs reads as a missing key, and a snake_case spelling does not match the
    // camelCase key. Neither the string "true" nor the integer 1 is taken as a boolean.
    const std::vector<Case> cases = {
        {CommandArgs{}, "command resize_update_window missing required key withProgress"},
        {parsed(R"({"with_progress":true})"),
         "command resize_update_window missing required key withProgress"},
        {parsed(R"({"withProgress":"true"})"), R"(invalid type: string "true", expected a boolean)"},
        {parsed(R"({"withProgress":1})"), "invalid type: integer `1`, expected a boolean"},
        {parsed(R"({"withProgress":null})"), "invalid type: null, expected a boolean"},
        {CommandArgs{std::vector<std::uint8_t>{1}},
         "command resize_update_window expected a value for key withProgress but the IPC call used a bytes "
         "payload"},
    };
    for (const Case& c : cases) {
        auto flag = command_arg_bool(c.args, "resize_update_window", "withProgress");
        ASSERT_FALSE(flag.has_value()) << c.detail;
        EXPECT_EQ(flag.error(), prefix + c.detail);
    }
}

TEST(CommandArgs, DescribesEveryKindOfValue) {
    // Integers print in full at both 64-bit extremes. A whole double keeps its .0, while 1e300
    // stays in exponent form. Strings are re-quoted with their escapes, non-ASCII text is left as
    // is, and containers are named without their contents.
    const std::vector<std::pair<json, std::string>> cases = {
        {json(nullptr), "null"},
        {json(false), "boolean `false`"},
        {json(std::uint64_t{18446744073709551615u}), "integer `18446744073709551615`"},
        {json(std::int64_t{-9223372036854775807 - 1}), "integer `-9223372036854775808`"},
        {json(100.0), "floating point `100.0`"},
        {json(1e300), "floating point `1e300`"},
        {json("say \"hi\"\n"), R"(string "say \"hi\"\n")"},
        {json("中文"), "string \"中文\""},
        {json::array(), "sequence"},
        {json::object(), "map"},
        {json::binary({1, 2}), "byte array"},
    };
    // dump() shows the offending value in the failure message.
    for (const auto& [value, wording] : cases) EXPECT_EQ(describe_value(value), wording) << value.dump();
}

}  // namespace
