// Checks a regular expression written for ECMAScript with the "v" flag (the syntax of custom groups such
// as ":id(\d+)") and rewrites it for std::regex, whose ECMAScript grammar is an older and looser one.
//
// Matching is byte-wise: the strings matched are canonical URL parts, which are ASCII, so a character class
// only has to be exact over ASCII. Members beyond ASCII are kept as "any non-ASCII byte", which keeps
// repeated classes such as [^/]+ whole over UTF-8 text. Features std::regex cannot express are refused
// with a text that starts with "unsupported regular expression feature".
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
