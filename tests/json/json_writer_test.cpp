// Compact writing and the exact escaping of JSON strings.
#include "support/json/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using support::json::json_string;
using support::json::Writer;

TEST(JsonString, EscapesExactlyTheRequiredCharacters) {
    struct Case {
        std::string text;
        std::string literal;
    };
    const std::vector<Case> cases = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x0b\x1b", R"("\u000b\u001b")"},
        {"/ ' < > & \x7f", "\"/ ' < > & \x7f\""},
        {"安装包已下载到：\n/tmp/a.dmg\n请手动打开安装。\nerr",
         "\"安装包已下载到：\\n/tmp/a.dmg\\n请手动打开安装。\\nerr\""},
        {"\xE2\x80\xA8\xE2\x80\xA9 \xF0\x9F\x98\x80", "\"\xE2\x80\xA8\xE2\x80\xA9 \xF0\x9F\x98\x80\""},
    };
    for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.literal) << c.text;
}

TEST(JsonString, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        std::string literal;
    };
    // Each bad byte becomes one three-byte replacement character, except that a valid start cut
    // short becomes a single replacement: the truncated pair gives one whether the text ends or an
    // a follows. A stray byte before a quote does not swallow it; the quote is still escaped.
    const std::vector<Case> cases = {
        {"a\xFF"
         "b",
         "\"a" + fffd + "b\""},
        {"\xE4\xB8", "\"" + fffd + "\""},  // cut short: one replacement
        {"\xE4\xB8"
         "a",
         "\"" + fffd + "a\""},
        {"\xC0\xAF", "\"" + fffd + fffd + "\""},                        // overlong
        {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},             // encoded surrogate
        {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},  // above U+10FFFF
        {"\x80\"", "\"" + fffd + "\\\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.literal);
}

TEST(JsonString, EveryAsciiCharacterRoundTrips) {
    // All 128 ASCII bytes plus non-ASCII text are written, then read back by nlohmann::json, a
    // separate parser, which must return the same string.
    std::string all;
    for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
    all += "中文 \xF0\x9F\x98\x80";
    EXPECT_EQ(nlohmann::json::parse(json_string(all)).get<std::string>(), all);
}

TEST(JsonWriter, WritesCompactly) {
    Writer progress(128);
    // The writer adds commas and colons itself and no spaces; 4294967296 is one past the 32-bit
    // range and is printed in full.
    progress.begin_object()
        .key("downloaded")
        .number(std::uint64_t{4294967296})
        .key("total")
        .number(std::uint64_t{0})
        .key("percent")
        .number(std::uint32_t{100})
        .end_object();
    EXPECT_EQ(progress.text(), R"({"downloaded":4294967296,"total":0,"percent":100})");

    Writer w;
    // raw inserts its text unchanged as one element, still comma-separated; keys are escaped like
    // strings, and empty containers print as {} and [].
    w.begin_array()
        .number(std::numeric_limits<std::uint64_t>::max())
        .number(std::numeric_limits<std::int64_t>::min())
        .number(0)
        .boolean(true)
        .boolean(false)
        .null()
        .string("s")
        .begin_object()
        .end_object()
        .begin_array()
        .end_array()
        .begin_object()
        .key("a\"b")
        .begin_array()
        .raw(R"({"x":[1]})")
        .raw("null")
        .end_array()
        .key("c")
        .begin_object()
        .key("d")
        .null()
        .end_object()
        .end_object()
        .end_array();
    EXPECT_EQ(w.take(), R"([18446744073709551615,-9223372036854775808,0,true,false,null,"s",{},[],)"
                        R"({"a\"b":[{"x":[1]},null],"c":{"d":null}}])");
}

TEST(JsonWriter, SingleValues) {
    // A Writer may hold a single value with no container around it, and non-ASCII text in strings
    // is left unescaped.
    EXPECT_EQ(Writer().null().text(), "null");
    EXPECT_EQ(Writer().string("\n").text(), R"("\n")");
    EXPECT_EQ(Writer().number(-5).text(), "-5");
    EXPECT_EQ(Writer().begin_object().key("message").string("下载更新失败：timeout").end_object().text(),
              R"({"message":"下载更新失败：timeout"})");
}

}  // namespace
