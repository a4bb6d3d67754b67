// How a value found where another was expected is worded in "invalid type: {found}, expected {expected}".
#pragma once

#include <string>
#include <string_view>

#include "support/json/json_reader.h"

namespace support::json {

// The shortest text that reads back as the same double, with a decimal point or an exponent:
// 1.5, 1.0, 100000.0, 1e16, 1.25e-7, -0.0; NaN, inf and -inf for the values JSON cannot hold.
std::string float_text(double value);

// null | boolean `true` | integer `1` | integer `-1` | floating point `1.5` | string "text" | sequence | map
std::string word_null();
std::string word_bool(bool value);
std::string word_number(const Number& number);
// The text quoted, with quotation marks, backslashes and control characters escaped.
std::string word_string(std::string_view text);
std::string word_sequence();
std::string word_map();

// "invalid type: {found}, expected {expected}".
std::string invalid_type_description(std::string_view found, std::string_view expected);

}  // namespace support::json
