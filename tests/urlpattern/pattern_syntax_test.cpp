// Pattern text: tokens, the part list, and the two forms generated from it (the regular expression and the
// normalised pattern text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/unicode/utf8.h"
#include "support/urlpattern/pattern_parser.h"
#include "support/urlpattern/pattern_string.h"
#include "support/urlpattern/regexp_generator.h"
#include "support/urlpattern/tokenizer.h"

namespace support::urlpattern {
namespace {

using support::unicode::decode_utf8;

const EncodingCallback kAsWritten = [](std::string_view text) -> support::Result<std::string> {
    return std::string(text);
};

std::string describe(const std::vector<Token>& tokens) {
    static const char* const kNames[] = {"open",    "close",          "regexp",   "name", "char",
                                         "escaped", "other-modifier", "asterisk", "end",  "invalid"};
    std::string out;
    for (const Token& t : tokens) {
        if (!out.empty()) out += " ";
        out += kNames[static_cast<int>(t.type)];
        if (!t.value.empty()) out += "(" + t.value + ")";
    }
    return out;
}

TEST(Tokenizer, SplitsPatternSyntaxFromText) {
    struct Case {
        const char* input;
        const char* tokens;
    };
    const Case cases[] = {
        {"/:id(\\d+)?", "char(/) name(id) regexp(\\d+) other-modifier(?) end"},
        {"{a:b}*", "open({) char(a) name(b) close(}) asterisk(*) end"},
        {"\\:x+", "escaped(:) char(x) other-modifier(+) end"},
        {"(a(?:b))", "regexp(a(?:b)) end"},
        {":caf\u00e9", "name(caf\u00e9) end"},
        {"", "end"},
    };
    for (const Case& c : cases) {
        auto tokens = tokenize(decode_utf8(c.input), TokenizePolicy::Strict);
        ASSERT_TRUE(tokens.has_value()) << c.input << ": " << tokens.error();
        EXPECT_EQ(describe(*tokens), c.tokens) << c.input;
    }
}

TEST(Tokenizer, RecordsPositionsInCodePoints) {
    auto tokens = tokenize(decode_utf8("\u00e9\u00e9:n"), TokenizePolicy::Strict);
    ASSERT_TRUE(tokens.has_value());
    ASSERT_EQ(tokens->size(), 4u);
    EXPECT_EQ((*tokens)[2].index, 2u);
    EXPECT_EQ((*tokens)[3].index, 4u);  // the end token
}

TEST(Tokenizer, StrictFailsWhereLenientMarksInvalidText) {
    const char* const malformed[] = {
        "a\\",          // escape at the end
        ":",            // a colon without a name
        "(",            // unterminated group
        "()",           // empty group
        "(?a)",         // a group starting with "?"
        "(a(b))",       // a capturing group inside a group
        "(caf\u00e9)",  // non-ASCII in a regular expression
    };
    for (const char* input : malformed) {
        EXPECT_FALSE(tokenize(decode_utf8(input), TokenizePolicy::Strict).has_value()) << input;
        auto lenient = tokenize(decode_utf8(input), TokenizePolicy::Lenient);
        ASSERT_TRUE(lenient.has_value()) << input;
        bool has_invalid = false;
        for (const Token& t : *lenient) has_invalid |= t.type == TokenType::InvalidChar;
        EXPECT_TRUE(has_invalid) << input << ": " << describe(*lenient);
    }
}

TEST(Tokenizer, NamesFollowTheIdentifierRules) {
    EXPECT_TRUE(tokenize(decode_utf8(":\u2118"), TokenizePolicy::Strict).has_value());       // Other_ID_Start
    EXPECT_TRUE(tokenize(decode_utf8(":\U00020000"), TokenizePolicy::Strict).has_value());   // CJK ext. B
    EXPECT_TRUE(tokenize(decode_utf8(":a\U000E0100"), TokenizePolicy::Strict).has_value());  // ID_Continue
    EXPECT_FALSE(tokenize(decode_utf8(":\U0001F6B2"), TokenizePolicy::Strict).has_value());  // an emoji
    EXPECT_FALSE(tokenize(decode_utf8(":1a"), TokenizePolicy::Strict).has_value());          // digit first
    // A name ends at the first code point that cannot continue it.
    auto tokens = tokenize(decode_utf8(":a-b"), TokenizePolicy::Strict);
    ASSERT_TRUE(tokens.has_value());
    EXPECT_EQ(describe(*tokens), "name(a) char(-) char(b) end");
}

struct Generated {
    const char* pattern;
    Options options;
    const char* regexp;
    const char* normalized;
    std::vector<std::string> names;
};

TEST(PatternParser, GeneratesRegexpNamesAndNormalisedText) {
    const Generated cases[] = {
        {"/foo/bar", kPathnameOptions, "^\\/foo\\/bar$", "/foo/bar", {}},
        {"/:id", kPathnameOptions, "^(?:\\/([^\\/]+?))$", "/:id", {"id"}},
        {"/:id?", kPathnameOptions, "^(?:\\/([^\\/]+?))?$", "/:id?", {"id"}},
        {"/*", kPathnameOptions, "^(?:\\/(.*))$", "/*", {"0"}},
        {"/:p+", kPathnameOptions, "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))$", "/:p+", {"p"}},
        {"/:p*", kPathnameOptions, "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))?$", "/:p*", {"p"}},
        {"/(\\d+)", kPathnameOptions, "^(?:\\/(\\d+))$", "/(\\d+)", {"0"}},
        {"/([^\\/]+?)", kPathnameOptions, "^(?:\\/([^\\/]+?))$", "/([^\\/]+?)", {"0"}},
        {"/(.*)", kPathnameOptions, "^(?:\\/(.*))$", "/*", {"0"}},
        {"{/a}?", kPathnameOptions, "^(?:\\/a)?$", "{/a}?", {}},
        {"{a}", kPathnameOptions, "^a$", "a", {}},
        {"*.example.com", kHostnameOptions, "^(.*)\\.example\\.com$", "*.example.com", {"0"}},
        {":sub.example.com", kHostnameOptions, "^([^\\.]+?)\\.example\\.com$", ":sub.example.com", {"sub"}},
        {"http{s}?", kDefaultOptions, "^http(?:s)?$", "http{s}?", {}},
        {":a:b", kDefaultOptions, "^([^]+?)([^]+?)$", ":a:b", {"a", "b"}},
        // Text that could continue a name, or an unnamed group, after ":name" needs braces to read back.
        {"{:a}b", kDefaultOptions, "^([^]+?)b$", "{:a}b", {"a"}},
        {"{:a}(.*)", kDefaultOptions, "^([^]+?)(.*)$", "{:a}(.*)", {"a", "0"}},
        {":a(.*)", kDefaultOptions, "^(.*)$", ":a(.*)", {"a"}},
        {"{a:b\\c}", kDefaultOptions, "^(?:a([^]+?)c)$", "{a:b\\c}", {"b"}},
        // A group after text ending in the prefix character is grouped, or it would take that character.
        {"/{:id}", kPathnameOptions, "^\\/([^\\/]+?)$", "/{:id}", {"id"}},
        {"\\*\\:", kDefaultOptions, "^\\*:$", "\\*\\:", {}},
    };
    for (const Generated& c : cases) {
        auto parts = parse_pattern_string(c.pattern, c.options, kAsWritten);
        ASSERT_TRUE(parts.has_value()) << c.pattern << ": " << parts.error();
        const RegexpAndNames generated = generate_regexp_and_names(*parts, c.options);
        EXPECT_EQ(generated.regexp, c.regexp) << c.pattern;
        EXPECT_EQ(generated.names, c.names) << c.pattern;
        EXPECT_EQ(generate_pattern_string(*parts, c.options), c.normalized) << c.pattern;
        // The normalised text parses to the same parts.
        auto reparsed =
            parse_pattern_string(generate_pattern_string(*parts, c.options), c.options, kAsWritten);
        ASSERT_TRUE(reparsed.has_value()) << c.pattern;
        EXPECT_EQ(*reparsed, *parts) << c.pattern;
    }
}

TEST(PatternParser, RejectsMalformedPatterns) {
    const char* const malformed[] = {
        "/:a/:a",          // duplicate name
        "{/a",             // unclosed group
        "/a}",             // stray close
        "/(a)(b)(c)?:x{",  // unclosed group at the end
        "{{a}}",           // nested groups
        "/:a??",           // two modifiers
    };
    for (const char* input : malformed) {
        EXPECT_FALSE(parse_pattern_string(input, kPathnameOptions, kAsWritten).has_value()) << input;
    }
}

TEST(PatternParser, EncodesFixedTextAndReportsEncodingFailures) {
    const EncodingCallback upper = [](std::string_view text) -> support::Result<std::string> {
        if (text.find('!') != std::string_view::npos) return fail("no '!' here");
        std::string out(text);
        for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return out;
    };
    auto parts = parse_pattern_string("ab{c:x}d", kDefaultOptions, upper);
    ASSERT_TRUE(parts.has_value());
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ((*parts)[0].value, "AB");
    EXPECT_EQ((*parts)[1].prefix, "C");
    EXPECT_EQ((*parts)[2].value, "D");

    auto failed = parse_pattern_string("a!:x", kDefaultOptions, upper);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "no '!' here");
}

}  // namespace
}  // namespace support::urlpattern
