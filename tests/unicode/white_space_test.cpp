#include "support/unicode/white_space.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/unicode/utf8.h"

namespace {

using support::unicode::is_white_space;
using support::unicode::trim_white_space;

const std::vector<char32_t> kWhiteSpace = {
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

TEST(UnicodeWhiteSpace, ExactlyTheWhiteSpaceProperty) {
    std::vector<char32_t> found;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (is_white_space(c)) found.push_back(c);
    }
    EXPECT_EQ(found, kWhiteSpace);
}

class TrimEachWhiteSpace : public ::testing::TestWithParam<char32_t> {};

TEST_P(TrimEachWhiteSpace, TrimmedAtEitherEndKeptInside) {
    const std::string ws = support::unicode::encode_utf8(std::u32string(1, GetParam()));
    const std::string inner = "https://a.example/x" + ws + "y";
    EXPECT_EQ(trim_white_space(ws + inner), inner);
    EXPECT_EQ(trim_white_space(inner + ws), inner);
    EXPECT_EQ(trim_white_space(ws + ws + inner + ws + ws), inner);
    EXPECT_EQ(trim_white_space(ws), "");
}

INSTANTIATE_TEST_SUITE_P(All, TrimEachWhiteSpace, ::testing::ValuesIn(kWhiteSpace));

struct TrimCase {
    const char* name;
    std::string input;
    std::string expected;
};

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, GivesExpected) { EXPECT_EQ(trim_white_space(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Table, Trim,
    ::testing::Values(TrimCase{"empty", "", ""}, TrimCase{"nothing_to_trim", "abc", "abc"},
                      TrimCase{"mixed_run", " \t\r\n\xC2\xA0\xE3\x80\x80url\xE3\x80\x80 \n", "url"},
                      TrimCase{"inner_blank_kept", "  a b  ", "a b"},
                      TrimCase{"only_white_space", " \t\xC2\xA0\xE2\x80\xA8\xE3\x80\x80", ""},
                      // Characters that look blank but lack the property.
                      TrimCase{"zero_width_space_kept",
                               "\xE2\x80\x8B"
                               "a"
                               "\xE2\x80\x8B",
                               "\xE2\x80\x8B"
                               "a"
                               "\xE2\x80\x8B"},
                      TrimCase{"byte_order_mark_kept",
                               "\xEF\xBB\xBF"
                               "a ",
                               "\xEF\xBB\xBF"
                               "a"},
                      TrimCase{"mongolian_vowel_separator_kept",
                               "\xE1\xA0\x8E"
                               "a",
                               "\xE1\xA0\x8E"
                               "a"},
                      TrimCase{"word_joiner_kept", " a\xE2\x81\xA0", "a\xE2\x81\xA0"},
                      TrimCase{"nul_kept", std::string("\0a\0", 3), std::string("\0a\0", 3)},
                      // Invalid UTF-8 is never white space, so trimming stops at it.
                      TrimCase{"lone_continuation_byte_at_end", "abc \xA0", "abc \xA0"},
                      TrimCase{"cut_nbsp_at_start", "\xC2 abc", "\xC2 abc"},
                      TrimCase{"overlong_space",
                               "\xC0\xA0"
                               "a"
                               "\xC0\xA0",
                               "\xC0\xA0"
                               "a"
                               "\xC0\xA0"},
                      TrimCase{"cut_ideographic_space_at_end", "a \xE3\x80", "a \xE3\x80"},
                      TrimCase{"stray_continuations_before_space", "a\x80\x80\x80 ", "a\x80\x80\x80"},
                      TrimCase{"white_space_then_invalid_then_text", " \xFF x ", "\xFF x"},
                      TrimCase{"non_white_multibyte_kept", "\xE4\xB8\xAD\xE6\x96\x87",
                               "\xE4\xB8\xAD\xE6\x96\x87"}),
    [](const ::testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

TEST(Trim, ReturnsAViewIntoTheInput) {
    const std::string text = "\xE3\x80\x80 value \t";
    const std::string_view trimmed = trim_white_space(text);
    EXPECT_EQ(trimmed, "value");
    EXPECT_EQ(trimmed.data(), text.data() + 4);
}

}  // namespace
