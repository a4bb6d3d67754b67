// Parses one component's pattern text into its part list.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/core/result.h"
#include "support/urlpattern/parts.h"

namespace support::urlpattern {

// Canonicalises a piece of fixed text of a component (percent-encoding, host rules, ...) or fails.
using EncodingCallback = std::function<support::Result<std::string>(std::string_view)>;

// "[^" delimiter "]+?": what a segment wildcard matches, as a regular expression.
std::string segment_wildcard_regexp(const Options& options);

support::Result<PartList> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode);

}  // namespace support::urlpattern
