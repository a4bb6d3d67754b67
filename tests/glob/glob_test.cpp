/*
 * Tests support::glob::Glob, whose compile either returns a pattern or returns error text, and
 * whose matches tests a whole text against that pattern. Parameterised suites feed pattern and
 * text rows through a single match test: window labels, URL scopes, wildcards over UTF-8 code
 * points, character classes and escapes. Malformed patterns must fail with an error that names the
 * fault and quotes the pattern. Plain tests cover the kept text, equality, literal detection,
 * copying and moving, and patterns that would make naive backtracking run for an exponentially
 * long time.
 */
#include "support/glob/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using support::glob::Glob;

// The ternary calls error() only on a failed compile. The EXPECT records the pattern and its error
// text before value() is reached, so the log names the bad pattern.
Glob compiled(std::string_view pattern) {
    auto glob = Glob::compile(pattern);
    EXPECT_TRUE(glob.has_value()) << pattern << ": " << (glob ? "" : glob.error());
    return std::move(glob).value();
}

// One row: the pattern, the text and whether the whole text should match.
struct MatchCase {
    const char* pattern;
    const char* text;
    bool expected;
};

// gtest finds this through argument-dependent lookup and uses it to print a failing row as its
// pattern and text, instead of raw struct bytes.
void PrintTo(const MatchCase& c, std::ostream* out) {
    *out << "\"" << c.pattern << "\" vs \"" << c.text << "\"";
}

class GlobMatch : public ::testing::TestWithParam<MatchCase> {};

// Each row compiles its pattern afresh, so no state carries over between rows.
TEST_P(GlobMatch, MatchesAsWritten) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(compiled(c.pattern).matches(c.text), c.expected);
}

// Labels match exactly, with case and full length, so the empty pattern matches only the empty
// text while "*" also matches it. "m?in" needs four characters, so "min" fails.
INSTANTIATE_TEST_SUITE_P(WindowLabels, GlobMatch,
                         ::testing::Values(MatchCase{"main", "main", true},          //
                                           MatchCase{"main", "update", false},       //
                                           MatchCase{"update", "update", true},      //
                                           MatchCase{"main", "Main", false},         // case matters
                                           MatchCase{"main", "main2", false},        // whole text
                                           MatchCase{"main", "mai", false},          //
                                           MatchCase{"main", "", false},             //
                                           MatchCase{"", "", true},                  //
                                           MatchCase{"", "main", false},             //
                                           MatchCase{"*", "", true},                 //
                                           MatchCase{"*", "anything/at all", true},  //
                                           MatchCase{"main*", "main-2", true},       //
                                           MatchCase{"*date", "update", true},       //
                                           MatchCase{"m?in", "main", true},          //
                                           MatchCase{"m?in", "min", false}));

INSTANTIATE_TEST_SUITE_P(
    UrlScopes, GlobMatch,
    ::testing::Values(
        MatchCase{"https://*", "https://example.com/a/b?q=1#f", true},
        MatchCase{"https://*", "https://", true}, MatchCase{"https://*", "http://example.com/", false},
        MatchCase{"https://*", "HTTPS://example.com/", false},
        MatchCase{"https://*", " https://example.com/", false},
        MatchCase{"http://*", "https://example.com/", false},
        MatchCase{"mailto:*", "mailto:someone@example.com", true},
        MatchCase{"tel:*", "tel:+1-555-0100", true}, MatchCase{"tel:*", "javascript:alert(1)", false},
        MatchCase{"https://*.example.com/*", "https://a.b.example.com/x/y", true},
        MatchCase{"https://*.example.com/*", "https://example.com/x", false},
        MatchCase{"https://*.example.com/*", "https://evil.com/.example.com/", true},  // * spans "/"
        MatchCase{"plugin:*|title", "plugin:window|title", true},
        MatchCase{"plugin:*|title", "plugin:window|set_title", false}));

// "*ab" against "aab" matches only if the star takes "a" and gives the rest back. "?" takes one
// UTF-8 code point, whatever its byte length, while an invalid byte and each byte of an incomplete
// sequence count as one character each.
INSTANTIATE_TEST_SUITE_P(Wildcards, GlobMatch,
                         ::testing::Values(MatchCase{"a*b*c", "abc", true},        //
                                           MatchCase{"a*b*c", "axxbyyc", true},    //
                                           MatchCase{"a*b*c", "axxbyycd", false},  //
                                           MatchCase{"a*b*c", "acb", false},       //
                                           MatchCase{"*ab", "aab", true},          // star must give back
                                           MatchCase{"*aab", "aaab", true},        //
                                           MatchCase{"*a*", "bab", true},          //
                                           MatchCase{"**a", "ba", true},           //
                                           MatchCase{"a*", "a", true},             //
                                           MatchCase{"?", "", false},              //
                                           MatchCase{"??", "a", false},            //
                                           MatchCase{"*?", "", false},             //
                                           MatchCase{"*?", "x", true},             //
                                           MatchCase{"?*?", "xy", true},           //
                                           MatchCase{"?", "é", true},       // one code point, two bytes
                                           MatchCase{"??", "é", false},     //
                                           MatchCase{"?", "中", true},      //
                                           MatchCase{"?", "😀", true},       // four bytes
                                           MatchCase{"a?c", "a中c", true},  //
                                           MatchCase{"*中", "a中", true},   //
                                           MatchCase{"*?x", "中x", true},   //
                                           MatchCase{"?", "\xff", true},    // an invalid byte counts as one
                                           MatchCase{"??", "\xe4\xb8",
                                                     true},  // a cut sequence: two bytes, two characters
                                           MatchCase{"中*", "中文", true}));

// "!" and "^" both negate, and a class, even a negated one, consumes exactly one character. "]"
// right after "[" or "[!" is a member, "-" is literal at either end, a backslash escapes inside a
// class, and ranges compare code points.
INSTANTIATE_TEST_SUITE_P(
    Classes, GlobMatch,
    ::testing::Values(MatchCase{"[abc]", "b", true},          //
                      MatchCase{"[abc]", "d", false},         //
                      MatchCase{"[abc]", "", false},          //
                      MatchCase{"[abc]", "ab", false},        //
                      MatchCase{"[a-z]x", "qx", true},        //
                      MatchCase{"[a-z]", "Q", false},         //
                      MatchCase{"[a-zA-Z0-9_]", "_", true},   //
                      MatchCase{"[a-zA-Z0-9_]", "-", false},  //
                      MatchCase{"[!a-z]", "Q", true},         //
                      MatchCase{"[!a-z]", "q", false},        //
                      MatchCase{"[^a-z]", "q", false},        //
                      MatchCase{"[^a-z]", "9", true},         //
                      MatchCase{"[!a]", "", false},           // a negated class still takes one character
                      MatchCase{"[]]", "]", true},            // "]" first is literal
                      MatchCase{"[]a]", "a", true},           //
                      MatchCase{"[!]]", "]", false},          //
                      MatchCase{"[!]]", "x", true},           //
                      MatchCase{"[-a]", "-", true},           // "-" first or last is literal
                      MatchCase{"[a-]", "-", true},           //
                      MatchCase{"[a-]", "b", false},          //
                      MatchCase{"[!-]", "-", false},          //
                      MatchCase{"[\\]]", "]", true},          // escaped inside a class
                      MatchCase{"[a\\-z]", "-", true},        //
                      MatchCase{"[a\\-z]", "m", false},       //
                      MatchCase{"[中文]", "文", true},        // members are code points
                      MatchCase{"[一-龥]", "中", true},       //
                      MatchCase{"[一-龥]", "a", false},       //
                      MatchCase{"[!中]", "é", true},          //
                      MatchCase{"[*?]", "*", true},           // wildcards are plain inside a class
                      MatchCase{"[*?]", "a", false},          //
                      MatchCase{"*[0-9]", "build42", true},   //
                      MatchCase{"*[0-9]", "build4x", false}));

// A backslash makes the next character literal, whatever it is, multibyte ones included. Outside a
// class a "]" with no opening "[" is ordinary text.
INSTANTIATE_TEST_SUITE_P(Escapes, GlobMatch,
                         ::testing::Values(MatchCase{"\\*", "*", true},      //
                                           MatchCase{"\\*", "a", false},     //
                                           MatchCase{"a\\?", "a?", true},    //
                                           MatchCase{"a\\?", "ab", false},   //
                                           MatchCase{"\\[a]", "[a]", true},  //
                                           MatchCase{"\\\\", "\\", true},    //
                                           MatchCase{"\\a", "a", true},      // any character may be escaped
                                           MatchCase{"\\中", "中", true},    //
                                           MatchCase{"*\\*", "abc*", true},  //
                                           MatchCase{"*\\*", "abc", false},  //
                                           MatchCase{"a]b", "a]b", true}));  // a lone "]" is literal

// A pattern that must fail, and a piece of text its error message must contain.
struct BadPattern {
    const char* pattern;
    const char* fault;
};

class GlobCompileError : public ::testing::TestWithParam<BadPattern> {};

// The error must contain the fault and the pattern inside double quotes. Byte offsets count from
// 0, so "ab[c" reports byte 2, where the "[" sits.
TEST_P(GlobCompileError, FailsWithTextNamingPatternAndFault) {
    const BadPattern& c = GetParam();
    auto glob = Glob::compile(c.pattern);
    ASSERT_FALSE(glob.has_value()) << c.pattern;
    EXPECT_NE(glob.error().find(c.fault), std::string::npos) << glob.error();
    EXPECT_NE(glob.error().find(std::string("\"") + c.pattern + "\""), std::string::npos) << glob.error();
}

// "[]" and "[!]" are unclosed because a "]" in first place is a member, which leaves no closing
// bracket. "[z-a]" reports byte 1, where the range starts, and "[a\xff]" reports byte 2, the
// offending byte.
INSTANTIATE_TEST_SUITE_P(Malformed, GlobCompileError,
                         ::testing::Values(BadPattern{"[", "unclosed character class at byte 0"},
                                           BadPattern{"ab[c", "unclosed character class at byte 2"},
                                           BadPattern{"[]", "unclosed character class"},
                                           BadPattern{"[!]", "unclosed character class"},
                                           BadPattern{"[^", "unclosed character class"},
                                           BadPattern{"[a\\", "unclosed character class"},
                                           BadPattern{"[z-a]", "reversed range in character class at byte 1"},
                                           BadPattern{"[a\xff]", "invalid UTF-8 in class at byte 2"},
                                           BadPattern{"abc\\", "dangling escape"}));

// text() returns the source exactly, escapes included, and two Globs compiled from the same text
// compare equal.
TEST(Glob, KeepsItsText) {
    EXPECT_EQ(compiled("https://*").text(), "https://*");
    EXPECT_EQ(compiled("[!a-z]\\*").text(), "[!a-z]\\*");
    EXPECT_EQ(compiled("main"), compiled("main"));
    EXPECT_FALSE(compiled("main") == compiled("update"));
}

// A pattern is literal when no wildcard or class remains once escapes are resolved, the empty
// pattern included; the escaped star then matches a real "*".
TEST(Glob, LiteralPatternsAreRecognised) {
    EXPECT_TRUE(compiled("main").is_literal());
    EXPECT_TRUE(compiled("").is_literal());
    EXPECT_TRUE(compiled("a\\*b").is_literal());  // escaped: no wildcard left
    EXPECT_TRUE(compiled("a\\*b").matches("a*b"));
    EXPECT_FALSE(compiled("a*").is_literal());
    EXPECT_FALSE(compiled("[a]").is_literal());
}

// Tracing "b123xy": "b" falls in [a-c], "*" takes "123", "x" is literal and "?" takes "y". The
// copy and then the move must keep that behaviour, and a leading "d" fails the class.
TEST(Glob, CopiesMatchLikeTheOriginal) {
    const Glob original = compiled("[a-c]*x?");
    Glob copy = original;
    Glob moved = std::move(copy);
    EXPECT_TRUE(moved.matches("b123xy"));
    EXPECT_FALSE(moved.matches("d123xy"));
    EXPECT_EQ(moved.text(), "[a-c]*x?");
}

// Patterns that take exponential time with naive backtracking. A fault here shows as a test that never
// ends (ctest's time-out), not as a timing assertion.
TEST(Glob, PathologicalPatternsFinish) {
    // There are 41 stars and no "b" in the text, so a backtracker that tries every way of
    // splitting the text among the stars would never finish. Appending "b" must then give a match.
    std::string pattern;
    for (int k = 0; k < 40; ++k) pattern += "*a";
    pattern += "*b";
    const std::string text(5000, 'a');
    EXPECT_FALSE(compiled(pattern).matches(text));
    EXPECT_TRUE(compiled(pattern).matches(text + "b"));

    // Thirty "*?" pairs followed by "x", against 3000 'y' characters: it cannot match, since no
    // "x" is present, and that has to be settled without trying every split.
    std::string questions;
    for (int k = 0; k < 30; ++k) questions += "*?";
    questions += "x";
    EXPECT_FALSE(compiled(questions).matches(std::string(3000, 'y')));

    // Seven star-and-class pairs end in "0", which never occurs in the text, so the match must
    // fail quickly even though every 'q' fits each class.
    EXPECT_FALSE(compiled("*[a-z]*[a-z]*[a-z]*[a-z]*[a-z]*[a-z]*[a-z]*0").matches(std::string(4000, 'q')));
}

}  // namespace
