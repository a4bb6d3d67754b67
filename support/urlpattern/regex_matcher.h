// Matches a component whose pattern has custom regular expressions or modifiers, with std::regex.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <regex>
#include <string_view>
#include <vector>

#include "support/core/result.h"

namespace support::urlpattern {

class RegexMatcher {
  public:
    // `regexp` is the component's regular expression in ECMAScript syntax with the "v" flag.
    static support::Result<RegexMatcher> compile(std::string_view regexp, bool ignore_case);

    // Whether `input` matches as a whole. With `groups`, stores one value per group of the pattern (the
    // capturing groups that are not inside another), nothing for a group that took no part.
    bool match(std::string_view input, std::vector<std::optional<std::string_view>>* groups = nullptr) const;

  private:
    // Shared, never changed after compile: matching from several threads at once is safe.
    std::shared_ptr<const std::regex> regex_;
    std::vector<size_t> top_level_groups_;
};

}  // namespace support::urlpattern
