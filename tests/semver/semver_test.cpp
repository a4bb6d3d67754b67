/*
 * Checks semantic-version parsing, printing and ordering against table-driven cases. Valid texts
 * must split into major, minor, patch, pre-release and build parts and print back unchanged.
 * Invalid texts must fail with an error containing a given fragment. The ordering tests hold
 * compare_precedence, which ignores build metadata, and the total order behind <=> and == to one
 * ascending chain. They also show that the total order breaks precedence ties by the build
 * metadata.
 */
#include "support/semver/semver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using support::semver::Version;

// Parses text that is meant to be valid, recording a test failure with the parser's error text if
// it is not.
Version parsed(std::string_view text) {
    auto version = Version::parse(text);
    EXPECT_TRUE(version.has_value()) << text << ": " << (version ? "" : version.error());
    return std::move(version).value();
}

// Empty pre_release or build strings stand for an absent part; the accessors are compared against
// them as strings.
struct ValidCase {
    const char* text;
    std::uint64_t major, minor, patch;
    const char* pre_release;
    const char* build;
};

class SemverValid : public ::testing::TestWithParam<ValidCase> {};

TEST_P(SemverValid, ParsesIntoPartsAndWritesBackTheSameText) {
    const ValidCase& c = GetParam();
    const Version v = parsed(c.text);
    EXPECT_EQ(v.major(), c.major);
    EXPECT_EQ(v.minor(), c.minor);
    EXPECT_EQ(v.patch(), c.patch);
    EXPECT_EQ(v.pre_release(), c.pre_release);
    EXPECT_EQ(v.build(), c.build);
    // Printing must reproduce the input exactly, so every valid text is its own canonical form.
    EXPECT_EQ(v.to_string(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SemverValid,
    ::testing::Values(ValidCase{"0.2.0", 0, 2, 0, "", ""},                               //
                      ValidCase{"0.0.0", 0, 0, 0, "", ""},                               //
                      ValidCase{"1.2.3", 1, 2, 3, "", ""},                               //
                      ValidCase{"10.20.30", 10, 20, 30, "", ""},                         //
                      ValidCase{"1.0.0-alpha", 1, 0, 0, "alpha", ""},                    //
                      ValidCase{"1.0.0-alpha.1", 1, 0, 0, "alpha.1", ""},                //
                      ValidCase{"1.0.0-0.3.7", 1, 0, 0, "0.3.7", ""},                    //
                      ValidCase{"1.0.0-x.7.z.92", 1, 0, 0, "x.7.z.92", ""},              //
                      ValidCase{"1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--", ""},              //
                      ValidCase{"1.0.0-0A.is.legal", 1, 0, 0, "0A.is.legal", ""},        // not numeric
                      ValidCase{"1.0.0-alpha+001", 1, 0, 0, "alpha", "001"},             // zeros in build
                      ValidCase{"1.0.0+20130313144700", 1, 0, 0, "", "20130313144700"},  //
                      ValidCase{"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, "beta", "exp.sha.5114f85"},
                      ValidCase{"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, "", "21AF26D3----117B344092BD"},
                      ValidCase{"1.0.0-rc.1+build.1", 1, 0, 0, "rc.1", "build.1"},
                      ValidCase{"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, "", ""}));

struct InvalidCase {
    const char* text;
    // Matched with find, so only the given fragment has to appear in the error, not the whole
    // text.
    const char* fault;  // a part of the error text
};

class SemverInvalid : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(SemverInvalid, FailsWithText) {
    const InvalidCase& c = GetParam();
    auto version = Version::parse(c.text);
    ASSERT_FALSE(version.has_value()) << c.text;
    EXPECT_NE(version.error().find(c.fault), std::string::npos) << version.error();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SemverInvalid,
    ::testing::Values(InvalidCase{"", "empty string"},
                      InvalidCase{"1",
                                  "unexpected end of \"1\", expected \".\" and the minor version number"},
                      InvalidCase{"1.2", "expected \".\" and the patch version number"},
                      InvalidCase{"1.2.", "unexpected end of \"1.2.\", expected the patch version number"},
                      InvalidCase{".1.2", "unexpected character '.' in \".1.2\", expected the major"},
                      InvalidCase{"1..2", "expected the minor version number"},
                      InvalidCase{"01.2.3", "leading zero in the major version number"},
                      InvalidCase{"1.02.3", "leading zero in the minor version number"},
                      InvalidCase{"1.2.03", "leading zero in the patch version number"},
                      InvalidCase{"v1.2.3", "unexpected character 'v'"},
                      InvalidCase{" 1.2.3", "unexpected character ' '"},
                      InvalidCase{"1.2.3 ", "unexpected character ' ' after the patch version number"},
                      InvalidCase{"1.2.3.4", "unexpected character '.' after the patch version number"},
                      InvalidCase{"1.2.3x", "unexpected character 'x' after the patch version number"},
                      InvalidCase{"1.2.-3", "expected the patch version number"},
                      InvalidCase{"1.2.3-", "empty identifier in the pre-release part"},
                      InvalidCase{"1.2.3-a..b", "empty identifier in the pre-release part"},
                      InvalidCase{"1.2.3-a.", "empty identifier in the pre-release part"},
                      InvalidCase{"1.2.3-+b", "empty identifier in the pre-release part"},
                      InvalidCase{"1.2.3-01", "leading zero in a numeric identifier of the pre-release part"},
                      InvalidCase{"1.2.3-rc.00", "leading zero in a numeric identifier"},
                      InvalidCase{"1.2.3-a_b", "unexpected character '_' in the pre-release part"},
                      InvalidCase{"1.2.3-é", "unexpected character 0xC3 in the pre-release part"},
                      InvalidCase{"1.2.3+", "empty identifier in the build metadata"},
                      InvalidCase{"1.2.3+a..b", "empty identifier in the build metadata"},
                      InvalidCase{"1.2.3+a+b", "unexpected character '+' in the build metadata"},
                      InvalidCase{"1.2.3+a b", "unexpected character ' ' in the build metadata"},
                      InvalidCase{"18446744073709551616.0.0", "the major version number of"},
                      InvalidCase{"1.99999999999999999999.0", "is too large"}));

// The precedence example chain of semver 2.0.0, plus numeric identifiers longer than 64 bits.
TEST(SemverOrder, FollowsPrecedenceChain) {
    // Strictly ascending, so for indexes i and j the expected comparison is simply i <=> j.
    // 99999999999999999999 exceeds 64 bits yet still sorts as a number: above 10 and below every
    // alphanumeric identifier such as "alpha".
    const std::vector<std::string> ascending = {
        "0.0.0",
        "0.2.0",
        "1.0.0-0.3.7",
        "1.0.0-2",
        "1.0.0-10",
        "1.0.0-99999999999999999999",
        "1.0.0-99999999999999999999.1",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "1.0.1",
        "1.1.0",
        "1.10.0",
        "2.0.0",
        "10.0.0",
    };
    // Every ordered pair, including each version against itself, checks both comparisons and
    // equality, so the order is shown total and consistent with ==.
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            const Version a = parsed(ascending[i]);
            const Version b = parsed(ascending[j]);
            EXPECT_EQ(compare_precedence(a, b), i <=> j) << ascending[i] << " vs " << ascending[j];
            EXPECT_EQ(a <=> b, i <=> j) << ascending[i] << " vs " << ascending[j];
            EXPECT_EQ(a == b, i == j) << ascending[i] << " vs " << ascending[j];
        }
    }
}

TEST(SemverOrder, BuildMetadataHasNoPrecedence) {
    const Version plain = parsed("1.0.0");
    const Version built = parsed("1.0.0+build.5");
    // Precedence ignores build metadata entirely, with or without a pre-release part.
    EXPECT_EQ(compare_precedence(plain, built), std::strong_ordering::equal);
    EXPECT_EQ(compare_precedence(parsed("1.0.0-rc.1+a"), parsed("1.0.0-rc.1+b")),
              std::strong_ordering::equal);
    // Equality and the total order still tell them apart, and agree with each other.
    EXPECT_FALSE(plain == built);
    // The total order falls back to build metadata only after precedence ties.
    EXPECT_LT(plain, built);
    // Numeric build identifiers compare as numbers, so 2 comes before 10.
    EXPECT_LT(parsed("1.0.0+2"), parsed("1.0.0+10"));
    EXPECT_LT(parsed("1.0.0+01"), parsed("1.0.0+1"));  // equal numbers, different texts: still ordered
    // Build metadata never outweighs precedence.
    EXPECT_LT(parsed("1.0.0+zzz"), parsed("1.0.1"));
    EXPECT_LT(parsed("1.0.0-rc.1+zzz"), parsed("1.0.0"));
}

TEST(Semver, SortsByPrecedence) {
    std::vector<Version> versions = {parsed("1.0.0"), parsed("0.2.0"), parsed("1.0.0-rc.1"),
                                     parsed("0.10.0")};
    // std::sort uses operator<, so 0.10.0 lands after 0.2.0 numerically and the release candidate
    // before its release.
    std::sort(versions.begin(), versions.end());
    std::vector<std::string> texts;
    for (const Version& v : versions) texts.push_back(v.to_string());
    EXPECT_EQ(texts, (std::vector<std::string>{"0.2.0", "0.10.0", "1.0.0-rc.1", "1.0.0"}));
}

TEST(Semver, ConstructedFromNumbers) {
    // The number-only constructor yields a version with empty pre-release and build parts, equal
    // to the parsed text.
    const Version v(0, 2, 0);
    EXPECT_EQ(v, parsed("0.2.0"));
    EXPECT_EQ(v.to_string(), "0.2.0");
    EXPECT_TRUE(v.pre_release().empty());
    EXPECT_TRUE(v.build().empty());
}

}  // namespace
