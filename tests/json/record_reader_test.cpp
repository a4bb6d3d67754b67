// Reading the demonstration records: both forms, lenient about unlisted keys, strict about named ones.
#include "support/json/record_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tests/json/demo_records.h"

namespace {

using json_test::ApiEnvelope;
using json_test::ClientDownloadUrls;
using json_test::ClientVersionData;
using support::json::read_record_body;

// Builds a ClientVersionData from force_update alone, with every text and the download record not
// given unless passed, so each row spells out only what its body sets; the parameters follow the
// array form's element order, as the complete array row shows.
ClientVersionData version(bool force, std::optional<std::string> title = {},
                          std::optional<std::string> content = {}, std::optional<std::string> button = {},
                          std::optional<ClientDownloadUrls> download = {}) {
    return {force, std::move(title), std::move(content), std::move(button), std::move(download)};
}

// The record both complete rows must produce; ClientDownloadUrls takes windows first and macos
// second, as the row reading {"macos":"m","windows":"w"} into {"w","m"} confirms.
const ApiEnvelope kComplete{
    true, version(true, "发现新版本", "修复若干问题", "立即更新",
                  ClientDownloadUrls{"https://dl.example/setup.exe", "https://dl.example/kavo.dmg"})};

// One row of a table: a label, the raw body, and what reading it must give.
struct Case {
    // Passed to SCOPED_TRACE, so a failure names the row it came from.
    const char* name;
    // A std::string so rows can build bodies at run time, such as the 5000-deep nesting.
    std::string body;
    // The record read, or the description of the error.
    std::variant<ApiEnvelope, std::string> expected;
};

// Which alternative the row's variant holds decides whether success or failure is expected; errors
// are compared by description only, their positions being checked in a test of their own.
void check(const Case& c) {
    SCOPED_TRACE(c.name);
    auto result = read_record_body<ApiEnvelope>(c.body);
    if (const auto* expected = std::get_if<ApiEnvelope>(&c.expected)) {
        // Asserted first so the record is never dereferenced from an error, with the error and its
        // position streamed into the failure message; an ASSERT leaves only this call of check, so
        // the loop goes on to the next row.
        ASSERT_TRUE(result.has_value()) << result.error().to_string();
        EXPECT_EQ(*result, *expected);
    } else {
        ASSERT_FALSE(result.has_value());
        // Exact text, so any change to the wording of the reader's errors breaks these rows.
        EXPECT_EQ(result.error().description, std::get<std::string>(c.expected));
    }
}

// Optional fields that are absent, null, or null in the array form all read as not given, while an
// empty string is a given value; keys match after escapes are resolved.
TEST(RecordReader, ObjectAndArrayFormsReadTheSameRecords) {
    // The object form takes members in any order with white space between any tokens; the array
    // form needs each element in place but takes null for an optional one.
    const std::vector<Case> cases = {
        {"complete object form",
         R"({"success":true,"data":{"force_update":true,"title":"发现新版本","content":"修复若干问题",)"
         R"("button_title":"立即更新","download":{"windows":"https://dl.example/setup.exe",)"
         R"("macos":"https://dl.example/kavo.dmg"}}})",
         kComplete},
        {"complete array form",
         R"([true,[true,"发现新版本","修复若干问题","立即更新",)"
         R"(["https://dl.example/setup.exe","https://dl.example/kavo.dmg"]]])",
         kComplete},
        {"forms mixed, white space everywhere",
         " \r\n\t{ \"data\" :\n [ true , null , null , null , { \"macos\" : \"m\" } ] , \"success\" : true "
         "}\n ",
         ApiEnvelope{true, version(true, {}, {}, {}, ClientDownloadUrls{{}, "m"})}},
        {"members in another order",
         R"({"data":{"download":{"macos":"m","windows":"w"},"force_update":false},"success":false})",
         ApiEnvelope{false, version(false, {}, {}, {}, ClientDownloadUrls{"w", "m"})}},
        {"empty object", "{}", ApiEnvelope{}},
        {"success absent", R"({"data":{"force_update":true}})", ApiEnvelope{{}, version(true)}},
        {"success null", R"({"success":null,"data":{"force_update":true}})", ApiEnvelope{{}, version(true)}},
        {"data null", R"({"success":true,"data":null})", ApiEnvelope{true, {}}},
        {"array form with nulls", "[null,null]", ApiEnvelope{}},
        {"download empty object", R"({"data":{"force_update":true,"download":{}}})",
         ApiEnvelope{{}, version(true, {}, {}, {}, ClientDownloadUrls{})}},
        {"macos null", R"({"data":{"force_update":true,"download":{"macos":null,"windows":"w"}}})",
         ApiEnvelope{{}, version(true, {}, {}, {}, ClientDownloadUrls{"w", {}})}},
        {"empty title is given", R"({"data":{"force_update":true,"title":""}})",
         ApiEnvelope{{}, version(true, "")}},
        {"texts are not trimmed", R"({"data":{"force_update":true,"title":"  a  "}})",
         ApiEnvelope{{}, version(true, "  a  ")}},
        {"escapes resolved in texts",
         R"({"data":{"force_update":true,"content":"a\nb\"c\u00e9\ud83d\ude00"}})",
         ApiEnvelope{{}, version(true, {}, "a\nb\"c\xC3\xA9\xF0\x9F\x98\x80")}},
        {"key written with an escape is that key", R"({"\u0073uccess":true})", ApiEnvelope{true, {}}},
    };
    for (const Case& c : cases) check(c);
}

// Keys the records do not name are passed over whatever their value and however deep; only named
// keys are checked for duplicates.
TEST(RecordReader, UnlistedKeysAreSkippedAtAnyDepth) {
    // A skipped value is still parsed for syntax and UTF-8 but never converted: a lone surrogate
    // escape, refused in a named text, passes here, as do 1e400 and 5000 levels of nesting. Key
    // matching is exact, so Title is not title.
    const std::vector<Case> cases = {
        {"unlisted keys with every kind of value",
         R"({"code":0,"msg":"ok","x":null,"y":[1,[2,{"z":{}}],-1.5e3],"t":true,"f":false,"o":{"a":{"b":[[]]}},)"
         R"("success":true})",
         ApiEnvelope{true, {}}},
        {"unlisted key twice", R"({"extra":1,"extra":{"a":[1,2]},"success":false})", ApiEnvelope{false, {}}},
        {"unlisted keys inside nested records",
         R"({"data":{"v":"2.0","force_update":true,"download":{"linux":"l","macos":"m","arm":[{"x":1}]}}})",
         ApiEnvelope{{}, version(true, {}, {}, {}, ClientDownloadUrls{{}, "m"})}},
        {"key in another case is unlisted", R"({"data":{"force_update":true,"Title":"T"}})",
         ApiEnvelope{{}, version(true)}},
        {"a skipped value may hold escapes of lone surrogates", R"({"note":"\udead","success":true})",
         ApiEnvelope{true, {}}},
        {"a skipped value may hold numbers beyond a double", R"({"big":1e400,"success":true})",
         ApiEnvelope{true, {}}},
        {"a skipped value nested deeply",
         "{\"deep\":" + std::string(5000, '[') + std::string(5000, ']') + ",\"success\":true}",
         ApiEnvelope{true, {}}},
    };
    for (const Case& c : cases) check(c);
}

// The required force_update must be present, every named field must have its type even when
// nothing reads it, and a named key may appear only once.
TEST(RecordReader, NamedKeysAreStrict) {
    // Booleans take only true and false, never 0, 1 or "true", and a false success does not end
    // the reading. A duplicate is reported at its key before its value is read: in
    // {"success":true,"success":} the missing value is never reached. An earlier null still counts
    // as an appearance.
    const std::vector<Case> cases = {
        {"required field absent", R"({"data":{"title":"t"}})", "missing field `force_update`"},
        {"required field absent from an empty record", R"({"data":{}})", "missing field `force_update`"},
        {"required bool null", R"({"data":{"force_update":null}})", "invalid type: null, expected a boolean"},
        {"required bool as 1", R"({"data":{"force_update":1}})",
         "invalid type: integer `1`, expected a boolean"},
        {"required bool as a string", R"({"data":{"force_update":"true"}})",
         R"(invalid type: string "true", expected a boolean)"},
        {"required bool as an array", R"({"data":{"force_update":[]}})",
         "invalid type: sequence, expected a boolean"},
        {"required bool as an object", R"({"data":{"force_update":{}}})",
         "invalid type: map, expected a boolean"},
        {"optional bool as -1", R"({"success":-1})", "invalid type: integer `-1`, expected a boolean"},
        {"optional bool as 1.5", R"({"success":1.5})",
         "invalid type: floating point `1.5`, expected a boolean"},
        {"optional bool as 0", R"({"success":0})", "invalid type: integer `0`, expected a boolean"},
        {"text as a number, in a field nothing uses",
         R"({"data":{"force_update":true,"download":{"windows":5}}})",
         "invalid type: integer `5`, expected a string"},
        {"text as true", R"({"data":{"force_update":true,"title":true}})",
         "invalid type: boolean `true`, expected a string"},
        {"record as a string", R"({"data":"x"})",
         R"(invalid type: string "x", expected struct ClientVersionData)"},
        {"record as false", R"({"data":{"force_update":true,"download":false}})",
         "invalid type: boolean `false`, expected struct ClientDownloadUrls"},
        {"success false does not stop the reading",
         R"({"success":false,"data":{"force_update":true,"title":1}})",
         "invalid type: integer `1`, expected a string"},
        {"duplicate key", R"({"success":true,"success":true})", "duplicate field `success`"},
        {"duplicate after a null", R"({"success":null,"success":true})", "duplicate field `success`"},
        {"duplicate in a nested record", R"({"data":{"force_update":true,"title":"a","title":"a"}})",
         "duplicate field `title`"},
        {"duplicate written with an escape", R"({"success":true,"\u0073uccess":false})",
         "duplicate field `success`"},
        {"the repeated value is not examined", R"({"success":true,"success":})", "duplicate field `success`"},
        {"duplicate record key", R"({"data":null,"data":{"force_update":true}})", "duplicate field `data`"},
    };
    for (const Case& c : cases) check(c);
}

// A short array names the count found and the count wanted, so [true] gives 1 against
// ApiEnvelope's 2. An extra element shows up where the closing bracket is due, so [true,null,1]
// reports trailing characters rather than a length. A comma before the bracket is a trailing comma
// even when the array is also short.
TEST(RecordReader, ArrayFormLengths) {
    const std::vector<Case> cases = {
        {"empty envelope array", "[]", "invalid length 0, expected struct ApiEnvelope with 2 elements"},
        {"short envelope array", "[true]", "invalid length 1, expected struct ApiEnvelope with 2 elements"},
        {"download as an empty array", R"({"data":{"force_update":true,"download":[]}})",
         "invalid length 0, expected struct ClientDownloadUrls with 2 elements"},
        {"data as three elements", R"({"data":[true,"t","c"]})",
         "invalid length 3, expected struct ClientVersionData with 5 elements"},
        {"one element too many", "[true,null,1]", "trailing characters"},
        {"one element too many in a nested array", "[true,[true,null,null,null,null,null]]",
         "trailing characters"},
        {"comma before the closing bracket", "[true,null,]", "trailing comma"},
        {"comma before the closing bracket of a short array", "[true,]", "trailing comma"},
        {"elements without a comma", "[true null]", "expected `,` or `]`"},
        {"array form with mistyped element", "[1,null]", "invalid type: integer `1`, expected a boolean"},
        {"array form with required null", "[true,[null,null,null,null,null]]",
         "invalid type: null, expected a boolean"},
        {"unclosed array", "[true,null", "EOF while parsing a list"},
    };
    for (const Case& c : cases) check(c);
}

// The body must be one JSON value with only white space around it; anything else is reported by
// what the reader met.
TEST(RecordReader, WholeBodies) {
    // A byte-order mark is not skipped, so it reads as a bad value. nope fails as an ident but
    // <html> as a value, and nul cut off by the end is an EOF where nulx is an ident. The leading
    // zero in 01 is refused even under the unlisted key x, since skipped values are still parsed.
    const std::vector<Case> cases = {
        {"empty body", "", "EOF while parsing a value"},
        {"white space only", " \n\t\r ", "EOF while parsing a value"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "expected value"},
        {"trailing characters", "{} x", "trailing characters"},
        {"two values", "{}{}", "trailing characters"},
        {"trailing white space is fine", "{}\n\n", ApiEnvelope{}},
        {"top-level string", R"("ok")", R"(invalid type: string "ok", expected struct ApiEnvelope)"},
        {"top-level number", "200", "invalid type: integer `200`, expected struct ApiEnvelope"},
        {"top-level true", "true", "invalid type: boolean `true`, expected struct ApiEnvelope"},
        {"top-level false", "false", "invalid type: boolean `false`, expected struct ApiEnvelope"},
        {"top-level null", "null", "invalid type: null, expected struct ApiEnvelope"},
        {"top-level word", "nope", "expected ident"},
        {"not JSON", "<html>", "expected value"},
        {"unclosed object", R"({"success":true)", "EOF while parsing an object"},
        {"missing colon", R"({"success" true})", "expected `:`"},
        {"missing comma", R"({"success":true "data":null})", "expected `,` or `}`"},
        {"key not a string", "{1:2}", "key must be a string"},
        {"comma before the closing brace", R"({"success":true,})", "trailing comma"},
        {"null cut short", R"({"data":nul)", "EOF while parsing a value"},
        {"null misspelt", R"({"data":nulx})", "expected ident"},
        {"true misspelt", R"({"success":tru})", "expected ident"},
        {"number malformed", R"({"x":01})", "invalid number"},
    };
    for (const Case& c : cases) check(c);
}

TEST(RecordReader, TextsAndKeysMustBeUtf8) {
    const std::vector<Case> cases = {
        {"invalid byte in a text", "{\"data\":{\"force_update\":true,\"title\":\"a\xFF\"}}",
         "invalid unicode code point"},
        {"overlong form in a text", "{\"data\":{\"force_update\":true,\"title\":\"\xC0\xAF\"}}",
         "invalid unicode code point"},
        {"encoded surrogate in a key", "{\"\xED\xA0\x80\":1}", "invalid unicode code point"},
        {"invalid byte in a skipped value", "{\"note\":\"\xFE\",\"success\":true}",
         "invalid unicode code point"},
        {"lone surrogate escape in a text", R"({"data":{"force_update":true,"title":"\ud800"}})",
         "invalid unicode code point"},
        {"raw control character in a text", "{\"data\":{\"force_update\":true,\"title\":\"a\tb\"}}",
         "control character (\\u0000-\\u001F) found while parsing a string"},
    };
    for (const Case& c : cases) check(c);
}

// Line and column count from 1: on the third line the offending 1 follows four spaces, the 14
// characters of the quoted key, a colon and a space, which puts it at column 21.
TEST(RecordReader, ErrorsCarryTheirPosition) {
    auto result = read_record_body<ApiEnvelope>("{\n  \"data\": {\n    \"force_update\": 1\n  }\n}");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().description, "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(result.error().line, 3u);
    EXPECT_EQ(result.error().column, 21u);
    // to_string appends the position to the description.
    EXPECT_EQ(result.error().to_string(),
              "invalid type: integer `1`, expected a boolean at line 3 column 21");
}

// null read through read_optional_record gives a success holding no record; any other value is
// read as the record, here in its array form.
TEST(RecordReader, OptionalRecordReadsNullAsNotGiven) {
    support::json::Reader null_reader("null");
    auto absent = support::json::read_optional_record<ClientDownloadUrls>(null_reader);
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
    // finish succeeding shows the null was consumed and nothing followed it.
    EXPECT_TRUE(null_reader.finish().has_value());

    support::json::Reader given_reader(R"(["w",null])");
    auto given = support::json::read_optional_record<ClientDownloadUrls>(given_reader);
    ASSERT_TRUE(given.has_value());
    // The null leaves macos not given.
    EXPECT_EQ(*given, (ClientDownloadUrls{"w", {}}));
}

// A record with a single field, to check the singular in length errors.
struct Single {
    std::optional<bool> flag;
};
// Describes Single to the reader through the std::type_identity tag: its name for messages, and
// each field's key with the member it fills.
[[maybe_unused]] auto json_record(std::type_identity<Single>) {
    return support::json::record("Single", support::json::field("flag", &Single::flag));
}

TEST(RecordReader, RecordTexts) {
    EXPECT_EQ(support::json::expected_type_text<ApiEnvelope>(), "struct ApiEnvelope");
    // expected_type_text prefixes the record's name with "struct", and length_text adds the field
    // count.
    EXPECT_EQ(support::json::length_text<ClientVersionData>(), "struct ClientVersionData with 5 elements");
    auto single = read_record_body<Single>("[]");
    ASSERT_FALSE(single.has_value());
    // A count of one takes "element", not "elements".
    EXPECT_EQ(single.error().description, "invalid length 0, expected struct Single with 1 element");
}

// A body given as a span of bytes reads as the same text would: [false,null] gives a false success
// and no data.
TEST(RecordReader, ReadsBytes) {
    const std::vector<std::uint8_t> body = {'[', 'f', 'a', 'l', 's', 'e', ',', 'n', 'u', 'l', 'l', ']'};
    auto result = read_record_body<ApiEnvelope>(std::span<const std::uint8_t>(body));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (ApiEnvelope{false, {}}));
}

}  // namespace
