// Code points of pattern text: UTF-8 in and out, and the identifier rules of group names.
#pragma once

#include <string>
#include <string_view>

namespace support::urlpattern {

// Decodes UTF-8; every maximal invalid subsequence reads as U+FFFD, so the result holds scalar values only.
std::u32string decode_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(std::u32string_view code_points);

// The first code point of a group name: ID_Start, "$" or "_".
bool is_identifier_start(char32_t c);
// Any later code point of a group name: ID_Continue, "$", ZWNJ or ZWJ.
bool is_identifier_part(char32_t c);

// The first code point of UTF-8 text, or U+FFFD when the text does not start with a valid sequence;
// text must not be empty.
char32_t first_code_point(std::string_view bytes);
// The last code point of UTF-8 text; text must not be empty.
char32_t last_code_point(std::string_view bytes);

inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace support::urlpattern
