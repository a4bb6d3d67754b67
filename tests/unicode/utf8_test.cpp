// UTF-8 reading, checking, repairing and writing: what the URL parser, the URL pattern compiler, the JSON
// reader and writer, glob matching and trimming all rely on.
#include "support/unicode/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace support::unicode;

constexpr char32_t kFffd = 0xFFFD;

// Names each case of a table after its `name`.
constexpr auto kCaseName = [](const auto& info) { return std::string(info.param.name); };

struct SequenceCase {
    const char* name;
    std::string bytes;
    Utf8Sequence expected;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

void expect_sequence(const Utf8Sequence& got, const Utf8Sequence& expected) {
    EXPECT_EQ(got.valid, expected.valid);
    EXPECT_EQ(got.length, expected.length);
    EXPECT_EQ(static_cast<unsigned long>(got.code_point), static_cast<unsigned long>(expected.code_point));
}

class FirstSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(FirstSequence, ReadsTheSequenceOrItsMaximalSubpart) {
    expect_sequence(decode_utf8_sequence(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirstSequence,
    ::testing::Values(SequenceCase{"ascii", "A", {'A', 1, true}},
                      SequenceCase{"nul", std::string("\0x", 2), {0, 1, true}},
                      SequenceCase{"two_bytes_lowest", "\xC2\x80", {0x80, 2, true}},
                      SequenceCase{"two_bytes_highest", "\xDF\xBF", {0x7FF, 2, true}},
                      SequenceCase{"three_bytes_lowest", "\xE0\xA0\x80", {0x800, 3, true}},
                      SequenceCase{"below_surrogates", "\xED\x9F\xBF", {0xD7FF, 3, true}},
                      SequenceCase{"above_surrogates", "\xEE\x80\x80", {0xE000, 3, true}},
                      SequenceCase{"three_bytes_highest", "\xEF\xBF\xBF", {0xFFFF, 3, true}},
                      SequenceCase{"four_bytes_lowest", "\xF0\x90\x80\x80", {0x10000, 4, true}},
                      SequenceCase{"highest_scalar", "\xF4\x8F\xBF\xBF", {0x10FFFF, 4, true}},
                      SequenceCase{"only_the_first_is_read", "\xC3\xA9\xC3\xA9", {0xE9, 2, true}},
                      // Not well formed: U+FFFD and the length of the maximal subpart.
                      SequenceCase{"lone_continuation", "\x80\x80", {kFffd, 1, false}},
                      SequenceCase{"overlong_two_bytes", "\xC0\xAF", {kFffd, 1, false}},
                      SequenceCase{"overlong_two_bytes_c1", "\xC1\xBF", {kFffd, 1, false}},
                      SequenceCase{"overlong_three_bytes", "\xE0\x80\xAF", {kFffd, 1, false}},
                      SequenceCase{"overlong_four_bytes", "\xF0\x80\x80\xAF", {kFffd, 1, false}},
                      SequenceCase{"surrogate", "\xED\xA0\x80", {kFffd, 1, false}},
                      SequenceCase{"above_highest_scalar", "\xF4\x90\x80\x80", {kFffd, 1, false}},
                      SequenceCase{"lead_f5", "\xF5\x80\x80\x80", {kFffd, 1, false}},
                      SequenceCase{"byte_ff", "\xFF", {kFffd, 1, false}},
                      SequenceCase{"lead_cut_short", "\xC3", {kFffd, 1, false}},
                      SequenceCase{"three_cut_short", "\xE2\x82", {kFffd, 2, false}},
                      SequenceCase{"four_cut_short", "\xF0\x9F\x98", {kFffd, 3, false}},
                      SequenceCase{"broken_by_ascii",
                                   "\xF0\x9F\x98"
                                   "A",
                                   {kFffd, 3, false}},
                      SequenceCase{"broken_by_a_lead", "\xE2\x82\xE2\x82\xAC", {kFffd, 2, false}}),
    kCaseName);

class LastSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(LastSequence, ValidOnlyWhenAWholeSequenceEndsTheText) {
    expect_sequence(decode_last_utf8_sequence(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LastSequence,
    ::testing::Values(SequenceCase{"ascii", "ab", {'b', 1, true}},
                      SequenceCase{"only_one_sequence", "\xC3\xA9", {0xE9, 2, true}},
                      SequenceCase{"two_bytes", "x\xC3\xA9", {0xE9, 2, true}},
                      SequenceCase{"four_bytes", "x\xF0\x9F\x98\x80", {0x1F600, 4, true}},
                      SequenceCase{"lone_continuation", "x\x80", {kFffd, 1, false}},
                      SequenceCase{"cut_short", "x\xE2\x82", {kFffd, 1, false}},
                      SequenceCase{
                          "continuation_after_a_whole_sequence", "\xE2\x82\xAC\x80", {kFffd, 1, false}},
                      SequenceCase{"only_continuations", "\x80\x80\x80\x80\x80", {kFffd, 1, false}},
                      SequenceCase{"surrogate", "x\xED\xA0\x80", {kFffd, 1, false}},
                      SequenceCase{"overlong", "x\xC0\xA0", {kFffd, 1, false}}),
    kCaseName);

// Text as it comes in, and the same text with each maximal subpart that is not well formed replaced.
struct RepairCase {
    const char* name;
    std::string bytes;
    std::string repaired;
    bool valid;
};

void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

class Repair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Repair, ValidatesReplacesAndDecodesAlike) {
    const RepairCase& c = GetParam();
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    std::string out = "kept:";
    append_utf8_replacing_errors(c.bytes, out);
    EXPECT_EQ(out, "kept:" + c.repaired);
    EXPECT_EQ(encode_utf8(decode_utf8(c.bytes)), c.repaired);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Repair,
    ::testing::Values(
        RepairCase{"empty", "", "", true},
        RepairCase{"ascii_and_nul", std::string("a\0b", 3), std::string("a\0b", 3), true},
        RepairCase{"every_length", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80",
                   "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", true},
        RepairCase{"replacement_character_itself", "\xEF\xBF\xBD", "\xEF\xBF\xBD", true},
        // The example of "U+FFFD Substitution of Maximal Subparts" in the Unicode Standard, chapter 3.
        RepairCase{"maximal_subparts", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                   "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                   "b\xEF\xBF\xBD"
                   "c\xEF\xBF\xBD\xEF\xBF\xBD"
                   "d",
                   false},
        RepairCase{"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},
        RepairCase{"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
        RepairCase{"above_highest_scalar", "\xF4\x90\x80\x80",
                   "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
        RepairCase{"cut_short_at_the_end", "ab\xF0\x9F\x98", "ab\xEF\xBF\xBD", false},
        RepairCase{"cut_short_inside", "\xE4\xB8z", "\xEF\xBF\xBDz", false}),
    kCaseName);

TEST(Encode, WritesTheShortestForm) {
    const struct {
        char32_t code_point;
        std::string bytes;
    } cases[] = {{0x00, std::string("\0", 1)},
                 {0x7F, "\x7F"},
                 {0x80, "\xC2\x80"},
                 {0x7FF, "\xDF\xBF"},
                 {0x800, "\xE0\xA0\x80"},
                 {0xFFFF, "\xEF\xBF\xBF"},
                 {0x10000, "\xF0\x90\x80\x80"},
                 {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
    for (const auto& c : cases) {
        EXPECT_EQ(encode_utf8(std::u32string(1, c.code_point)), c.bytes)
            << std::hex << static_cast<unsigned long>(c.code_point);
    }
}

TEST(Encode, EveryScalarValueReadsBack) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c == 0xD800) c = 0xE000;
        const std::string bytes = encode_utf8(std::u32string(1, c));
        const Utf8Sequence read = decode_utf8_sequence(bytes);
        ASSERT_TRUE(read.valid && read.length == bytes.size() && read.code_point == c)
            << std::hex << static_cast<unsigned long>(c);
    }
}

TEST(Encode, ASurrogateBecomesBytesNoValidTextHolds) {
    // A lone surrogate of a regular expression must match nothing in valid UTF-8, so it is not replaced.
    EXPECT_EQ(encode_utf8(std::u32string(1, char32_t{0xD800})), "\xED\xA0\x80");
    EXPECT_EQ(encode_utf8(std::u32string(1, char32_t{0xDFFF})), "\xED\xBF\xBF");
    EXPECT_FALSE(is_valid_utf8(encode_utf8(std::u32string(1, char32_t{0xD800}))));
}

}  // namespace
