// The rule for event names.
#pragma once

#include <string>
#include <string_view>

#include "support/core/result.h"

namespace shell {

// Letters and digits in the Unicode sense and "-", "/", ":", "_"; nothing else, and not empty. Invalid
// UTF-8 breaks the rule.
bool is_valid_event_name(std::string_view name);

// Success, or "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`" and the name.
support::Status check_event_name(std::string_view name);

}  // namespace shell
