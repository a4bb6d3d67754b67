// The two matchers: custom regular expressions through the translation to std::regex, and the wildcard
// matcher that must give exactly what the regular expression would.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/urlpattern/pattern_parser.h"
#include "support/urlpattern/regex_matcher.h"
#include "support/urlpattern/regexp_generator.h"
#include "support/urlpattern/regexp_translator.h"
#include "support/urlpattern/wildcard_matcher.h"

namespace support::urlpattern {
namespace {

const EncodingCallback kAsWritten = [](std::string_view text) -> support::Result<std::string> {
    return std::string(text);
};

bool regex_matches(const char* regexp, std::string_view input, bool ignore_case = false) {
    auto matcher = RegexMatcher::compile(regexp, ignore_case);
    EXPECT_TRUE(matcher.has_value()) << regexp << ": " << matcher.error();
    return matcher && matcher->match(input);
}

TEST(RegexpTranslator, AcceptsTheVFlagSyntax) {
    struct Case {
        const char* regexp;
        const char* matching;
        const char* not_matching;
    };
    const Case cases[] = {
        {"^[[a-z]--a]$", "z", "a"},
        {"^[\\d&&[0-1]]$", "0", "3"},
        {"^[[a-c][x-z]]+$", "abxz", "abd"},
        {"^[^\\/]+?$", "a.b", "a/b"},
        {"^[^]+?$", "a/\n", ""},
        {"^a{2,3}$", "aaa", "aaaa"},
        {"^(?:ab|cd)+$", "abcdab", "abc"},
        {"^\\u{1F6B2}\\x41\\u0042$",
         "\xF0\x9F\x9A\xB2"
         "AB",
         "AB"},
        {"^(?=a)\\w+$", "ab", "ba"},
        {"^[\\q{a|b}]$", "b", "c"},
        {"^a.c$", "abc", "a\nc"},
        {"^(?<year>\\d{4})-(?<month>\\d\\d)$", "2024-05", "2024-5"},
        {"^[\\-\\&]$", "&", "a"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(regex_matches(c.regexp, c.matching)) << c.regexp << " on " << c.matching;
        EXPECT_FALSE(regex_matches(c.regexp, c.not_matching)) << c.regexp << " on " << c.not_matching;
    }
}

TEST(RegexpTranslator, RejectsWhatTheVFlagForbids) {
    const char* const invalid[] = {
        "\\m",             // identity escape of a letter
        "\\-",             // "-" escaped outside a class
        "a{",              // lone brace
        "a}",              // lone brace
        "]",               // lone bracket
        "[(]",             // class syntax character unescaped
        "[a-]",            // dangling range
        "[a&&&b]",         // reserved operator
        "[a&&b--c]",       // mixed set operations
        "[z-a]",           // range out of order
        "a{3,2}",          // quantifier out of order
        "*a",              // nothing to repeat
        "(?R)",            // no such group
        "(?=a)*",          // quantified lookahead
        "(?<a>x)(?<a>y)",  // duplicate group name
        "(a",              // unterminated group
        "a)",              // unmatched parenthesis
        "\\c1",            // control escape without a letter
        "\\x4",            // short hex escape
        "\\u{110000}",     // beyond Unicode
        "\\01",            // octal escape
    };
    for (const char* regexp : invalid) {
        auto translated = translate_regexp(regexp, false);
        ASSERT_FALSE(translated.has_value()) << regexp;
        EXPECT_EQ(translated.error().rfind("invalid regular expression", 0), 0u)
            << regexp << ": " << translated.error();
    }
}

TEST(RegexpTranslator, NamesFeaturesStdRegexLacks) {
    const char* const unsupported[] = {"(?<=a)b",       "(?<!a)b", "\\p{L}",   "(a)\\1",
                                       "(?<x>a)\\k<x>", "(?i:a)",  "[\\q{ab}]"};
    for (const char* regexp : unsupported) {
        auto translated = translate_regexp(regexp, false);
        ASSERT_FALSE(translated.has_value()) << regexp;
        EXPECT_EQ(translated.error().rfind(kUnsupportedRegexpFeature, 0), 0u)
            << regexp << ": " << translated.error();
    }
}

TEST(RegexpTranslator, ReportsTheGroupsThatAreNotNested) {
    auto translated = translate_regexp("^(a(?<x>b)(c))(?:d)(e)$", false);
    ASSERT_TRUE(translated.has_value());
    EXPECT_EQ(translated->group_count, 4u);
    EXPECT_EQ(translated->top_level_groups, (std::vector<size_t>{1, 4}));

    auto matcher = RegexMatcher::compile("^(a(?<x>b)(c))(?:d)(e)?$", false);
    ASSERT_TRUE(matcher.has_value());
    std::vector<std::optional<std::string_view>> groups;
    ASSERT_TRUE(matcher->match("abcd", &groups));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], "abc");
    EXPECT_EQ(groups[1], std::nullopt);  // the optional group took no part
}

TEST(RegexMatcher, IgnoreCaseFoldsClassesAndText) {
    EXPECT_TRUE(regex_matches("^[[a-z]--b]+$", "ACZ", true));
    EXPECT_FALSE(regex_matches("^[[a-z]--b]+$", "ABC", true));
    EXPECT_TRUE(regex_matches("^foo$", "FoO", true));
    EXPECT_FALSE(regex_matches("^foo$", "FoO", false));
}

TEST(RegexMatcher, StaysLinearOnPatternsThatBacktrackExponentially) {
    // A depth-first matcher takes about 2^n steps here, and recurses once per character of a long input.
    EXPECT_FALSE(regex_matches("^((?:.*)+)x$", std::string(64, 'a')));
    EXPECT_TRUE(regex_matches("^((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*)$", std::string(200000, 'a')));
}

// Runs a part list through both matchers; they must agree on the answer and on every group.
void expect_same_as_regexp(const char* pattern, const Options& options,
                           const std::vector<std::string>& inputs) {
    auto parts = parse_pattern_string(pattern, options, kAsWritten);
    ASSERT_TRUE(parts.has_value()) << pattern;
    auto wildcard = WildcardMatcher::build(*parts, options);
    ASSERT_TRUE(wildcard.has_value()) << pattern;
    auto regex =
        RegexMatcher::compile(generate_regexp_and_names(*parts, options).regexp, options.ignore_case);
    ASSERT_TRUE(regex.has_value()) << pattern;
    for (const std::string& input : inputs) {
        std::vector<std::string_view> fast_groups;
        std::vector<std::optional<std::string_view>> regex_groups;
        const bool fast = wildcard->match(input, &fast_groups);
        const bool slow = regex->match(input, &regex_groups);
        ASSERT_EQ(fast, slow) << pattern << " on \"" << input << "\"";
        if (!fast) continue;
        ASSERT_EQ(fast_groups.size(), regex_groups.size()) << pattern;
        for (size_t i = 0; i < fast_groups.size(); ++i) {
            EXPECT_EQ(std::optional<std::string_view>(fast_groups[i]), regex_groups[i])
                << pattern << " on \"" << input << "\", group " << i;
        }
    }
}

TEST(WildcardMatcher, AgreesWithTheRegularExpression) {
    const std::vector<std::string> hosts = {"example.com",     "www.example.com",
                                            "a.b.example.com", ".example.com",
                                            "example.com.",    "xexample.com",
                                            "www.example.co",  "",
                                            "EXAMPLE.COM",     "a.b"};
    expect_same_as_regexp("*.example.com", kHostnameOptions, hosts);
    expect_same_as_regexp(":sub.example.com", kHostnameOptions, hosts);
    expect_same_as_regexp("*.*", kHostnameOptions, hosts);
    expect_same_as_regexp(":a.:b", kHostnameOptions, hosts);
    expect_same_as_regexp(":a:b", kHostnameOptions, hosts);
    expect_same_as_regexp("*", kHostnameOptions, hosts);
    expect_same_as_regexp("example.com", kHostnameOptions, hosts);

    const std::vector<std::string> paths = {
        "/",           "/a",     "/a/b",     "/a/b/c",         "//",
        "/a/",         "",       "/foo/bar", "/foo/bar/",      "a/b",
        "/\xC3\xA9/x", "/a\n/b", "/a\rb",    "/\xE2\x80\xA8x", "/FOO/bar"};
    expect_same_as_regexp("/*", kPathnameOptions, paths);
    expect_same_as_regexp("/:a/:b", kPathnameOptions, paths);
    expect_same_as_regexp("/:a/*", kPathnameOptions, paths);
    expect_same_as_regexp("/*/:b", kPathnameOptions, paths);
    expect_same_as_regexp("*/*", kPathnameOptions, paths);
    expect_same_as_regexp("/foo/:x", kPathnameOptions, paths);
    expect_same_as_regexp("{/:a}{x:b}", kPathnameOptions, paths);
    expect_same_as_regexp(":a:b", kDefaultOptions, paths);
    expect_same_as_regexp("*-:a-*", kDefaultOptions, paths);

    Options ignore_case = kPathnameOptions;
    ignore_case.ignore_case = true;
    expect_same_as_regexp("/foo/*", ignore_case, paths);
}

TEST(RegexpGenerator, RepeatedWildcardsForStdRegexTakeTheSameText) {
    // The nested loops as written and the single run std::regex is given instead must agree.
    const std::vector<std::string> inputs = {"", "a", "abc", "a/b", "/a/b/", "ab/cd/ef", "a\nb", "//"};
    for (const char* pattern : {"*+", "*+/:x*", ":x*", ":x+/*", "{:a}+{:b}*", "*+*+*+x"}) {
        for (const Options& options : {kDefaultOptions, kPathnameOptions}) {
            auto parts = parse_pattern_string(pattern, options, kAsWritten);
            ASSERT_TRUE(parts.has_value()) << pattern;
            auto as_written = RegexMatcher::compile(generate_regexp_and_names(*parts, options).regexp, false);
            auto rewritten =
                RegexMatcher::compile(generate_regexp_and_names(*parts, options, true).regexp, false);
            ASSERT_TRUE(as_written && rewritten) << pattern;
            for (const std::string& input : inputs) {
                std::vector<std::optional<std::string_view>> a, b;
                ASSERT_EQ(as_written->match(input, &a), rewritten->match(input, &b))
                    << pattern << " on " << input;
                EXPECT_EQ(a, b) << pattern << " on " << input;
            }
        }
    }
}

TEST(WildcardMatcher, TakesOnlyPatternsWithoutModifiersOrRegularExpressions) {
    for (const char* pattern : {"/:id?", "/*+", "{/a}?", "/(\\d+)", "/:id(\\d+)"}) {
        auto parts = parse_pattern_string(pattern, kPathnameOptions, kAsWritten);
        ASSERT_TRUE(parts.has_value()) << pattern;
        EXPECT_FALSE(WildcardMatcher::build(*parts, kPathnameOptions).has_value()) << pattern;
    }
}

TEST(WildcardMatcher, StaysPolynomialWithManyWildcards) {
    // Tried in the regular expression's order, this is exponential in the number of wildcards; with
    // failed states remembered it ends at once. A hang here shows as the test's timeout.
    auto parts = parse_pattern_string("*a*a*a*a*a*a*a*a*a*a*a*b", kDefaultOptions, kAsWritten);
    ASSERT_TRUE(parts.has_value());
    auto wildcard = WildcardMatcher::build(*parts, kDefaultOptions);
    ASSERT_TRUE(wildcard.has_value());
    EXPECT_FALSE(wildcard->match(std::string(400, 'a')));
    EXPECT_TRUE(wildcard->match(std::string(400, 'a') + "b"));
}

}  // namespace
}  // namespace support::urlpattern
