// The pull reader on its own: strings, numbers, literals, containers, skipping, positions.
#include "support/json/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using support::json::Number;
using support::json::Reader;
using support::json::ValueKind;

// Only the description is compared in the fault tables; positions are checked separately in
// PositionsCountLinesAndBytes and WhiteSpaceAndTheEnd.
struct ErrorCase {
    std::string input;
    std::string description;
};

TEST(JsonReader, StringsAreDecoded) {
    struct Case {
        std::string input;
        std::string text;
    };
    const std::vector<Case> cases = {
        {R"("")", ""},
        {R"("plain")", "plain"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u4E2D")", "A\xC3\xA9\xE4\xB8\xAD"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
        {"\"\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\"", "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"},
        {"\"\xE2\x80\xA8\x7F\"", "\xE2\x80\xA8\x7F"},
    };
    for (const Case& c : cases) {
        Reader reader(c.input);
        auto text = reader.read_string();
        // gtest evaluates the text after << only when the assertion fails, so error() is read only
        // from a failed result.
        ASSERT_TRUE(text.has_value()) << c.input << ": " << text.error().to_string();
        EXPECT_EQ(*text, c.text) << c.input;
        // finish() succeeds only when nothing but white space follows, so a read that stopped
        // before the closing quote would show up here.
        EXPECT_TRUE(reader.finish().has_value()) << c.input;
    }
}

// Raw bytes below 0x20, newline and NUL alike, are refused, and malformed raw UTF-8 is an invalid
// code point. A valid start cut off by the end of input reports EOF instead, so the same two bytes
// give one error with a closing quote after them and the other without. A byte that can start no
// sequence is refused even with nothing after it.
TEST(JsonReader, StringFaults) {
    // Input that ends inside the string, an escape or its four hex digits gives EOF. An unknown
    // escape letter, including upper-case U, or a non-hex digit gives invalid escape. A lone
    // surrogate, or a high one followed by anything but a low-surrogate escape, is an invalid code
    // point.
    const std::vector<ErrorCase> cases = {
        {R"("abc)", "EOF while parsing a string"},
        {R"("abc\)", "EOF while parsing a string"},
        {R"("\u12)", "EOF while parsing a string"},
        {R"("\x")", "invalid escape"},
        {R"("\U0041")", "invalid escape"},
        {R"("\u12G4")", "invalid escape"},
        {R"("\ud800")", "invalid unicode code point"},
        {R"("\udc00")", "invalid unicode code point"},
        {R"("\ud800x")", "invalid unicode code point"},
        {R"("\ud800\n")", "invalid unicode code point"},
        {R"("\ud800\u0041")", "invalid unicode code point"},
        {R"("\ud800\ud800")", "invalid unicode code point"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string"},
        {std::string("\"a\0b\"", 5), "control character (\\u0000-\\u001F) found while parsing a string"},
        {"\"\x80\"", "invalid unicode code point"},
        {"\"\xC1\xBF\"", "invalid unicode code point"},
        {"\"\xE0\x9F\xBF\"", "invalid unicode code point"},
        {"\"\xED\xBF\xBF\"", "invalid unicode code point"},
        {"\"\xF4\x90\x80\x80\"", "invalid unicode code point"},
        {"\"\xF5\x80\x80\x80\"", "invalid unicode code point"},
        {"\"\xE4\xB8\"", "invalid unicode code point"},
        {"\"\xE4\xB8", "EOF while parsing a string"},
        {"\"\xFF", "invalid unicode code point"},
    };
    for (const ErrorCase& c : cases) {
        Reader reader(c.input);
        auto text = reader.read_string();
        ASSERT_FALSE(text.has_value()) << c.input;
        EXPECT_EQ(text.error().description, c.description) << c.input;
    }
}

TEST(JsonReader, NumbersKeepTheirKind) {
    const std::vector<std::pair<std::string, Number>> cases = {
        {"0", {std::uint64_t{0}}},
        {"42", {std::uint64_t{42}}},
        {"18446744073709551615", {std::numeric_limits<std::uint64_t>::max()}},
        {"18446744073709551616", {18446744073709551616.0}},
        {"-1", {std::int64_t{-1}}},
        {"-9223372036854775808", {std::numeric_limits<std::int64_t>::min()}},
        {"-9223372036854775809", {-9223372036854775809.0}},
        {"1.5", {1.5}},
        {"-0.25", {-0.25}},
        {"1e2", {100.0}},
        {"1E+2", {100.0}},
        {"25e-1", {2.5}},
        {"0.0", {0.0}},
        {"1e-400", {0.0}},
        {"5e-324", {4.9406564584124654e-324}},
        {"1.7976931348623158e308", {1.7976931348623157e308}},
        {"1.7976931348623157e308", {1.7976931348623157e308}},
        {"0." + std::string(400, '0') + "1e400", {0.1}},
    };
    for (const auto& [input, expected] : cases) {
        Reader reader(input);
        auto number = reader.read_number();
        ASSERT_TRUE(number.has_value()) << input << ": " << number.error().to_string();
        // variant's == already fails on differing alternatives, but checking the index first
        // reports a kind mismatch, such as 42 read as a double, on its own.
        EXPECT_EQ(number->value.index(), expected.value.index()) << input;
        EXPECT_EQ(number->value, expected.value) << input;
        EXPECT_TRUE(reader.finish().has_value()) << input;
    }
    // -0 is read as a double so its sign survives; EXPECT_EQ cannot tell -0.0 from 0.0, hence the
    // signbit check.
    Reader minus_zero("-0");
    auto number = minus_zero.read_number();
    ASSERT_TRUE(number.has_value());
    ASSERT_TRUE(std::holds_alternative<double>(number->value));
    EXPECT_TRUE(std::signbit(std::get<double>(number->value)));
}

TEST(JsonReader, NumberFaults) {
    // Input ending where a digit is still required gives EOF. A leading zero before another digit,
    // or a non-digit where a digit is required, gives invalid number. Values beyond the double
    // range are out of range, including the 401-digit integer, which is 1e400. A leading plus or
    // dot does not start a number at all.
    const std::vector<ErrorCase> cases = {
        {"-", "EOF while parsing a value"},
        {"-a", "invalid number"},
        {"01", "invalid number"},
        {"-01", "invalid number"},
        {"1.", "EOF while parsing a value"},
        {"1.e5", "invalid number"},
        {"1e", "EOF while parsing a value"},
        {"1e+", "EOF while parsing a value"},
        {"1ex", "invalid number"},
        {"1e400", "number out of range"},
        {"-1e400", "number out of range"},
        {"1" + std::string(400, '0'), "number out of range"},
        {"+1", "expected value"},
        {".5", "expected value"},
    };
    for (const ErrorCase& c : cases) {
        Reader reader(c.input);
        auto number = reader.read_number();
        ASSERT_FALSE(number.has_value()) << c.input;
        EXPECT_EQ(number.error().description, c.description) << c.input;
    }
}

TEST(JsonReader, LiteralsAndKinds) {
    // peek reports each element's kind without consuming it, and skip_value then consumes it;
    // next_element gives false once the closing bracket is reached.
    Reader reader(R"([null, true, false, "s", -1, {}, []])");
    ASSERT_TRUE(reader.begin_array().has_value());
    const std::vector<ValueKind> kinds = {ValueKind::null,   ValueKind::boolean, ValueKind::boolean,
                                          ValueKind::string, ValueKind::number,  ValueKind::object,
                                          ValueKind::array};
    for (ValueKind kind : kinds) {
        ASSERT_EQ(reader.next_element().value(), true);
        EXPECT_EQ(reader.peek().value(), kind);
        ASSERT_TRUE(reader.skip_value().has_value());
    }
    EXPECT_EQ(reader.next_element().value(), false);
    EXPECT_TRUE(reader.finish().has_value());

    // A literal cut short gives EOF, while a wrong letter, upper case included, gives expected
    // ident.
    const std::vector<ErrorCase> faults = {
        {"tru", "EOF while parsing a value"},  {"trUe", "expected ident"},
        {"nul", "EOF while parsing a value"},  {"nulL", "expected ident"},
        {"fals", "EOF while parsing a value"},
    };
    for (const ErrorCase& c : faults) {
        Reader bad(c.input);
        auto value = bad.skip_value();
        ASSERT_FALSE(value.has_value()) << c.input;
        EXPECT_EQ(value.error().description, c.description) << c.input;
    }
}

TEST(JsonReader, WrongKindsAreWorded) {
    struct Case {
        std::string input;
        std::string found;
    };
    const std::vector<Case> cases = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"7", "integer `7`"},
        {"-7", "integer `-7`"},
        {"7.0", "floating point `7.0`"},
        {"-0", "floating point `-0.0`"},
        {"1e21", "floating point `1e21`"},
        {"123456.75", "floating point `123456.75`"},
        {"0.00001", "floating point `0.00001`"},
        {"0.000001", "floating point `1e-6`"},
        {"-1.25e-300", "floating point `-1.25e-300`"},
        {"0.0001", "floating point `0.0001`"},
        {"99999999999999999999", "floating point `1e20`"},
        {R"("a\"b\\c\n\u0001")", R"(string "a\"b\\c\n\u{1}")"},
        {"[1,2]", "sequence"},
        {R"({"a":1})", "map"},
    };
    for (const Case& c : cases) {
        Reader reader(c.input);
        EXPECT_EQ(reader.invalid_type("a unit").description, "invalid type: " + c.found + ", expected a unit")
            << c.input;
    }
    // Each read_* words what it found the same way.
    Reader reader("[1]");
    // A read of the wrong kind fails with the same wording as invalid_type, here for an array
    // offered to read_string.
    EXPECT_EQ(reader.read_string().error().description, "invalid type: sequence, expected a string");
    Reader other("\"x\"");
    EXPECT_EQ(other.read_bool().error().description, R"(invalid type: string "x", expected a boolean)");
    Reader broken("\"x");
    // A string that cannot be parsed reports its syntax fault, not the type mismatch.
    EXPECT_EQ(broken.read_bool().error().description, "EOF while parsing a string");
}

TEST(JsonReader, ObjectsAreWalkedMemberByMember) {
    // White space around every token is accepted, and keys come back decoded. The test consumes
    // each member's value before the next next_key, which gives nullopt once the object closes.
    Reader reader(R"( { "a" : 1 , "b\u0021" : [ "x" ] , "c" : {} } )");
    ASSERT_TRUE(reader.begin_object().has_value());
    EXPECT_EQ(reader.next_key().value(), "a");
    EXPECT_EQ(std::get<std::uint64_t>(reader.read_number().value().value), 1u);
    EXPECT_EQ(reader.next_key().value(), "b!");
    ASSERT_TRUE(reader.begin_array().has_value());
    EXPECT_EQ(reader.next_element().value(), true);
    EXPECT_EQ(reader.read_string().value(), "x");
    EXPECT_EQ(reader.next_element().value(), false);
    EXPECT_EQ(reader.next_key().value(), "c");
    ASSERT_TRUE(reader.skip_value().has_value());
    EXPECT_EQ(reader.next_key().value(), std::nullopt);
    EXPECT_TRUE(reader.finish().has_value());
}

TEST(JsonReader, ContainerFaults) {
    // Each fault names what was expected where parsing stopped. A mismatched closer reports the
    // comma or bracket that would have been valid, a key must be a string even when a comma stands
    // in its place, and a lone closer is not a value.
    const std::vector<ErrorCase> cases = {
        {"{", "EOF while parsing an object"},
        {R"({"a")", "EOF while parsing an object"},
        {R"({"a" 1})", "expected `:`"},
        {R"({"a":1 "b":2})", "expected `,` or `}`"},
        {R"({"a":1,})", "trailing comma"},
        {R"({"a":1,)", "EOF while parsing a value"},
        {R"({"a":1,2:3})", "key must be a string"},
        {"{,}", "key must be a string"},
        {"[", "EOF while parsing a list"},
        {"[1 2]", "expected `,` or `]`"},
        {"[1,]", "trailing comma"},
        {"[1,", "EOF while parsing a value"},
        {"[,1]", "expected value"},
        {"]", "expected value"},
        {"}", "expected value"},
        {"[1}", "expected `,` or `]`"},
        {R"({"a":1])", "expected `,` or `}`"},
    };
    for (const ErrorCase& c : cases) {
        Reader reader(c.input);
        auto skipped = reader.skip_value();
        ASSERT_FALSE(skipped.has_value()) << c.input;
        EXPECT_EQ(skipped.error().description, c.description) << c.input;
    }
}

// After one element, end_array accepts only the closing bracket, so a further element is trailing
// characters; skip_value on the same [1 2] reports a missing comma instead.
TEST(JsonReader, EndArrayRefusesMoreElements) {
    const std::vector<ErrorCase> cases = {
        {"[1,2]", "trailing characters"},
        {"[1,]", "trailing comma"},
        {"[1 2]", "trailing characters"},
        {"[1", "EOF while parsing a list"},
    };
    for (const ErrorCase& c : cases) {
        Reader reader(c.input);
        ASSERT_TRUE(reader.begin_array().has_value());
        ASSERT_EQ(reader.next_element().value(), true);
        ASSERT_TRUE(reader.skip_value().has_value());
        auto closed = reader.end_array();
        ASSERT_FALSE(closed.has_value()) << c.input;
        EXPECT_EQ(closed.error().description, c.description) << c.input;
    }
}

TEST(JsonReader, SkippingHandlesHostileNesting) {
    // 200000 levels is far beyond kMaxDepth, yet skip_value is expected to finish both the arrays
    // and the objects; the unclosed input still ends with the ordinary EOF error.
    const std::size_t depth = 200000;
    const std::string closed = std::string(depth, '[') + std::string(depth, ']');
    Reader reader(closed);
    EXPECT_TRUE(reader.skip_value().has_value());
    EXPECT_TRUE(reader.finish().has_value());

    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
    objects += "null";
    objects += std::string(depth, '}');
    Reader object_reader(objects);
    EXPECT_TRUE(object_reader.skip_value().has_value());

    const std::string open_only(depth, '[');
    Reader unclosed(open_only);
    auto skipped = unclosed.skip_value();
    ASSERT_FALSE(skipped.has_value());
    EXPECT_EQ(skipped.error().description, "EOF while parsing a list");
}

TEST(JsonReader, WalkedNestingIsBounded) {
    // The input is kMaxDepth+1 levels, all closed, so the last begin_array fails only because of
    // the limit, not because the text is malformed.
    const std::string input =
        std::string(Reader::kMaxDepth + 1, '[') + std::string(Reader::kMaxDepth + 1, ']');
    Reader reader(input);
    for (std::size_t level = 0; level < Reader::kMaxDepth; ++level) {
        ASSERT_TRUE(reader.begin_array().has_value()) << level;
        ASSERT_EQ(reader.next_element().value(), true);
    }
    auto deeper = reader.begin_array();
    ASSERT_FALSE(deeper.has_value());
    EXPECT_EQ(deeper.error().description, "recursion limit exceeded");
}

TEST(JsonReader, WhiteSpaceAndTheEnd) {
    // Space, tab, CR and LF are skipped on both sides of a value.
    Reader spaced(" \t\r\n true \t\r\n ");
    EXPECT_EQ(spaced.read_bool().value(), true);
    EXPECT_TRUE(spaced.finish().has_value());

    // Empty or blank input is EOF. Other leading bytes, whether a control character or a
    // multi-byte sequence, are not white space and give expected value.
    const std::vector<ErrorCase> cases = {
        {"", "EOF while parsing a value"},      {" \n ", "EOF while parsing a value"},
        {"\xEF\xBB\xBFtrue", "expected value"}, {"\x0Btrue", "expected value"},
        {"\xC2\xA0true", "expected value"},
    };
    for (const ErrorCase& c : cases) {
        Reader reader(c.input);
        auto value = reader.read_bool();
        ASSERT_FALSE(value.has_value()) << c.input;
        EXPECT_EQ(value.error().description, c.description) << c.input;
    }
    Reader trailing("true false");
    ASSERT_TRUE(trailing.read_bool().has_value());
    auto finished = trailing.finish();
    ASSERT_FALSE(finished.has_value());
    EXPECT_EQ(finished.error().description, "trailing characters");
    // Columns count from 1: in "true false" the f is the sixth byte.
    EXPECT_EQ(finished.error().column, 6u);
}

TEST(JsonReader, PositionsCountLinesAndBytes) {
    struct Case {
        std::string input;
        std::size_t line;
        std::size_t column;
    };
    const std::vector<Case> cases = {
        {"", 1, 0}, {"x", 1, 1}, {"[1,\n  x]", 2, 3}, {"[1,\n\n", 3, 0}, {"[\"\xE4\xB8\xAD\",x]", 1, 8},
    };
    for (const Case& c : cases) {
        Reader reader(c.input);
        auto skipped = reader.skip_value();
        ASSERT_FALSE(skipped.has_value()) << c.input;
        EXPECT_EQ(skipped.error().line, c.line) << c.input;
        EXPECT_EQ(skipped.error().column, c.column) << c.input;
    }
}

TEST(JsonReader, TakeNullConsumesOnlyNull) {
    // take_null consumes the value and returns true only for null; for false it returns false and
    // leaves the value, which read_bool then reads.
    Reader reader("[null,false]");
    ASSERT_TRUE(reader.begin_array().has_value());
    ASSERT_EQ(reader.next_element().value(), true);
    EXPECT_EQ(reader.take_null().value(), true);
    ASSERT_EQ(reader.next_element().value(), true);
    EXPECT_EQ(reader.take_null().value(), false);
    EXPECT_EQ(reader.read_bool().value(), false);
    EXPECT_EQ(reader.next_element().value(), false);

    // A word starting with n that is not null fails with expected ident.
    Reader misspelt("nil");
    EXPECT_EQ(misspelt.take_null().error().description, "expected ident");
}

}  // namespace
