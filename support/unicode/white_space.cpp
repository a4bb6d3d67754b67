/*
 * Tests code points for the Unicode White_Space property. It strips such characters from both ends
 * of UTF-8 text by decoding one sequence from the front, then one from the back, at a time.
 */
#include "support/unicode/white_space.h"

#include <cstddef>

#include "support/unicode/utf8.h"

namespace support::unicode {

bool is_white_space(char32_t c) noexcept {
    // At or below U+0020, only tab through carriage return and space qualify; the early return
    // keeps the other control characters out.
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view utf8) noexcept {
    while (!utf8.empty()) {
        const Utf8Sequence first = decode_utf8_sequence(utf8);
        // An invalid sequence stops trimming, so a lone byte 0xA0 stays even though U+00A0 is
        // white space.
        if (!first.valid || !is_white_space(first.code_point)) break;
        utf8.remove_prefix(first.length);
    }
    while (!utf8.empty()) {
        const Utf8Sequence last = decode_last_utf8_sequence(utf8);
        if (!last.valid || !is_white_space(last.code_point)) break;
        utf8.remove_suffix(last.length);
    }
    return utf8;
}

}  // namespace support::unicode
