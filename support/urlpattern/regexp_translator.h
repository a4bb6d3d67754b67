// Checks a regular expression written for ECMAScript with the "v" flag (the syntax of custom groups such
// as ":id(\d+)") and rewrites it for std::regex, whose ECMAScript grammar is an older and looser one.
//
// std::regex matches bytes; the rewritten expression matches code points of UTF-8 text: "." and a class
// that reaches beyond ASCII take a whole UTF-8 sequence. Such a class is exact over ASCII, which is what
// canonical URL parts are made of; beyond ASCII it takes any code point, except that "." still leaves out
// U+2028 and U+2029. Features std::regex cannot run are refused with a text that starts with
// "unsupported regular expression feature": lookbehind, Unicode property escapes, modifier groups, strings
// in classes, repetition counts above 1000, and back-references (with them std::regex can only backtrack,
// in time and stack without bound).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/core/result.h"

namespace support::urlpattern {

struct TranslatedRegexp {
    std::string pattern;  // for std::regex with the ECMAScript grammar
    // The numbers of the capturing groups that are not inside another capturing group, in order.
    std::vector<size_t> top_level_groups;
    size_t group_count = 0;
};

inline constexpr std::string_view kUnsupportedRegexpFeature = "unsupported regular expression feature";

// `ignore_case` closes character-class set operations under ASCII case, as the "i" flag does; the caller
// still compiles the result with std::regex::icase.
support::Result<TranslatedRegexp> translate_regexp(std::string_view source, bool ignore_case);

}  // namespace support::urlpattern
