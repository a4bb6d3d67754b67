// Code points of pattern text: the identifier rules of group names.
#pragma once

namespace support::urlpattern {

// The first code point of a group name: ID_Start, "$" or "_".
bool is_identifier_start(char32_t c);
// Any later code point of a group name: ID_Continue, "$", ZWNJ or ZWJ.
bool is_identifier_part(char32_t c);

inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace support::urlpattern
