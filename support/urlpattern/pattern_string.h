// Writes a part list back as pattern text: the normalised form that a compiled component reports.
#pragma once

#include <string>
#include <string_view>

#include "support/urlpattern/parts.h"

namespace support::urlpattern {

std::string generate_pattern_string(const PartList& parts, const Options& options);

// Backslash before every character that has a meaning in pattern text.
std::string escape_pattern_string(std::string_view input);

}  // namespace support::urlpattern
