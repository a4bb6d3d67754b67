// One compiled component of a URL pattern (protocol, hostname, pathname, ...): its normalised pattern text,
// the names of its groups and the matcher for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/core/result.h"
#include "support/urlpattern/parts.h"
#include "support/urlpattern/pattern_parser.h"
#include "support/urlpattern/regex_matcher.h"
#include "support/urlpattern/wildcard_matcher.h"

namespace support::urlpattern {

// A group's name and its value; no value for a group that took no part in the match.
using GroupValues = std::vector<std::pair<std::string, std::optional<std::string>>>;

class Component {
  public:
    // Parses `pattern`, canonicalising its fixed text with `encode`, and compiles it. Fails on malformed
    // pattern text, text that cannot be canonicalised and invalid regular expressions.
    static support::Result<Component> compile(std::string_view pattern, const EncodingCallback& encode,
                                              const Options& options);

    const std::string& pattern_string() const { return pattern_string_; }
    const std::vector<std::string>& group_names() const { return group_names_; }
    bool has_regexp_groups() const { return has_regexp_groups_; }

    bool test(std::string_view input) const;
    // The groups by name when `input` matches.
    std::optional<GroupValues> exec(std::string_view input) const;

  private:
    std::string pattern_string_;
    std::vector<std::string> group_names_;
    bool has_regexp_groups_ = false;
    std::variant<WildcardMatcher, RegexMatcher> matcher_;
};

// Whether the protocol component matches one of the special schemes (http, https, ws, wss, ftp, file):
// then the pattern's path is a hierarchical one.
bool protocol_matches_special_scheme(const Component& protocol);

}  // namespace support::urlpattern
