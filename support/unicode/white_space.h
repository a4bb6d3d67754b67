// Trimming of Unicode white space.
#pragma once

#include <string_view>

namespace support::unicode {

// Whether the code point has the Unicode White_Space property: U+0009-U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c) noexcept;

// The text without White_Space characters at either end; nothing inside changes. Bytes that are not
// valid UTF-8 are never white space, so trimming stops at them.
std::string_view trim_white_space(std::string_view utf8) noexcept;

}  // namespace support::unicode
