/*
 * Runs a table of response bodies through read_api_envelope and checks what each one reads as. A
 * body expected to fail is checked only against the start of the error description. A body
 * expected to read is checked field by field: success, whether data is present, force_update,
 * title, and the two download links. The cases cover object and array forms, skipped unknown keys,
 * wrong types, duplicate keys, wrong array lengths and malformed text.
 */
#include "app/src/updater/version_records.h"

#include <gtest/gtest.h>

namespace client_kavo_lib {
namespace {

// What a body reads as: a failure description (prefix; the position is not compared), or the fields that
// matter, flattened.
struct Case {
    const char* name;
    std::string body;
    std::string error_prefix;  // empty: the body must read
    // nullopt covers both an absent success and an explicit null, as the "success null and data
    // null" case shows.
    std::optional<bool> success = std::nullopt;
    // When false, the remaining fields are never compared, because the loop moves on to the next
    // case at that point.
    bool has_data = false;
    bool force_update = false;
    std::optional<std::string> title = std::nullopt;
    // nullopt is expected both for a null link and for an absent download object, since the loop
    // leaves both links empty when download is missing.
    std::optional<std::string> macos = std::nullopt;
    std::optional<std::string> windows = std::nullopt;
};

// Every field is present here; the "array forms throughout" case gives the same values by position
// instead of by key.
const std::string kFull =
    R"({"success":true,"data":{"force_update":true,"title":"T","content":"C","button_title":"B",)"
    R"("download":{"windows":"https://w","macos":"https://m"}}})";

TEST(VersionRecords, ReadingTable) {
    const Case cases[] = {
        {"full object form", kFull, "", true, true, true, "T", "https://m", "https://w"},
        {"array forms throughout", R"([true,[true,"T","C","B",["https://w","https://m"]]])", "", true, true,
         true, "T", "https://m", "https://w"},
        {"object with nested array download",
         R"({"data":{"force_update":false,"download":[null,"https://m"]}})", "", std::nullopt, true, false,
         std::nullopt, "https://m"},
        {"empty object", "{}", "", std::nullopt, false},
        {"success null and data null", R"({"success":null,"data":null})", "", std::nullopt, false},
        {"unlisted keys at any depth skipped",
         R"({"x":[1,{"a":[{}]}],"data":{"y":{"z":null},"force_update":true,"download":{"linux":"l","macos":"m"}}})",
         "", std::nullopt, true, true, std::nullopt, "m"},
        {"key in another case is unlisted", R"({"data":{"force_update":true,"Title":"x"}})", "", std::nullopt,
         true, true, std::nullopt},
        {"escaped key names the field", R"({"data":{"force\u005fupdate":true,"title":""}})", "", std::nullopt,
         true, true, ""},
        {"unlisted key twice is fine", R"({"k":1,"k":2})", "", std::nullopt, false},
        {"missing force_update", R"({"data":{"title":"x"}})", "missing field `force_update`"},
        {"force_update null", R"({"data":{"force_update":null}})", "invalid type: null, expected a boolean"},
        {"force_update number", R"({"data":{"force_update":1}})",
         "invalid type: integer `1`, expected a boolean"},
        {"force_update string", R"({"data":{"force_update":"true"}})",
         "invalid type: string \"true\", expected a boolean"},
        {"windows as a number fails the whole answer",
         R"({"data":{"force_update":true,"download":{"windows":5}}})",
         "invalid type: integer `5`, expected a string"},
        {"success false with a mistyped member",
         R"({"success":false,"data":{"force_update":true,"title":7}})",
         "invalid type: integer `7`, expected a string"},
        {"duplicate named key", R"({"success":true,"success":true})", "duplicate field `success`"},
        {"duplicate after null", R"({"data":{"force_update":true,"title":null,"title":"x"}})",
         "duplicate field `title`"},
        {"duplicate windows", R"({"data":{"force_update":true,"download":{"windows":"a","windows":"a"}}})",
         "duplicate field `windows`"},
        {"download empty array", R"({"data":{"force_update":true,"download":[]}})",
         "invalid length 0, expected struct ClientDownloadUrls with 2 elements"},
        {"data array of three", R"({"data":[true,"a","b"]})",
         "invalid length 3, expected struct ClientVersionData with 5 elements"},
        {"array one element too long", R"([true,null,1])", "trailing characters"},
        {"array trailing comma", R"([true,null,])", "trailing comma"},
        {"characters after the envelope", "{} x", "trailing characters"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "expected value"},
        {"empty body", "", "EOF while parsing a value"},
        {"white space only", " \n\t ", "EOF while parsing a value"},
        {"top-level string", R"("x")", "invalid type: string \"x\", expected struct ApiEnvelope"},
        {"top-level number", "3", "invalid type: integer `3`, expected struct ApiEnvelope"},
        {"top-level true", "true", "invalid type: boolean `true`, expected struct ApiEnvelope"},
        {"top-level null", "null", "invalid type: null, expected struct ApiEnvelope"},
        {"data as a string", R"({"data":"x"})",
         "invalid type: string \"x\", expected struct ClientVersionData"},
        {"word starting with n", R"({"data":nul})", "expected ident"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_api_envelope(c.body);
        // Only the first error_prefix.size() characters are compared, so any position text after
        // the prefix does not affect the result.
        if (!c.error_prefix.empty()) {
            // An ASSERT here returns from the whole test, so the cases after a failing one are not
            // checked.
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().description.substr(0, c.error_prefix.size()), c.error_prefix)
                << read.error().description;
            continue;
        }
        // The streamed description is evaluated only when the assertion fails, which is exactly
        // when error() holds a value.
        ASSERT_TRUE(read.has_value()) << read.error().description;
        EXPECT_EQ(read->success, c.success);
        // ASSERT keeps the data dereferences below from running when data's presence differs from
        // the case.
        ASSERT_EQ(read->data.has_value(), c.has_data);
        if (!c.has_data) continue;
        EXPECT_EQ(read->data->force_update, c.force_update);
        EXPECT_EQ(read->data->title, c.title);
        // Both links stay nullopt unless download is present.
        std::optional<std::string> macos, windows;
        if (read->data->download) {
            macos = read->data->download->macos;
            windows = read->data->download->windows;
        }
        EXPECT_EQ(macos, c.macos);
        EXPECT_EQ(windows, c.windows);
    }
}

}  // namespace
}  // namespace client_kavo_lib
