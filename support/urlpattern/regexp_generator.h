// Turns a part list into the regular expression that matches the component, in the syntax of ECMAScript
// regular expressions with the "v" flag, together with the names of its groups in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/urlpattern/parts.h"

namespace support::urlpattern {

struct RegexpAndNames {
    std::string regexp;
    std::vector<std::string> names;
};

// With `for_std_regex`, two kinds of wildcard groups are written in an equivalent form that suits std::regex:
// an optional "*" group ("(.*)?") becomes "(.+)?", because ECMAScript does not let an optional group match
// the empty string (the group takes no part instead) and std::regex does; and a repeated wildcard group
// without prefix or suffix ("((?:.*)*)", "((?:[^/]+?)+)") becomes the single run it amounts to ("(.*)",
// "([^/]+)"), which std::regex matches in far fewer steps.
RegexpAndNames generate_regexp_and_names(const PartList& parts, const Options& options,
                                         bool for_std_regex = false);

// Backslash before every character that has a meaning in a regular expression.
std::string escape_regexp_string(std::string_view input);

}  // namespace support::urlpattern
