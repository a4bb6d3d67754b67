/*
 * Trims Unicode White_Space characters from both ends of UTF-8 text and returns a view into the
 * input. Each end stops at the first character that is not white space or does not decode.
 */
#include "support/process/unicode_trim.h"

#include <cstddef>

#include "support/core/utf8_decode.h"

namespace support::process {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;


}  // namespace

bool is_unicode_white_space(char32_t c) noexcept {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view utf8) noexcept {
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        char32_t c = kInvalid;
        const std::size_t len = support::decode_utf8(utf8, begin, c);
        if (len == 0 || !is_unicode_white_space(c)) break;
        begin += len;
    }
    std::size_t end = utf8.size();
    while (end > begin) {
        // The last character starts at most three continuation bytes before the end.
        std::size_t start = end - 1;
        // Step back over at most three continuation bytes to find where the last character starts.
        // The decode must end exactly at end, or trimming stops; e.g. U+3000 is E3 80 80, so start
        // moves back two bytes.
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) {
            --start;
        }
        char32_t c = kInvalid;
        const std::size_t len = support::decode_utf8(utf8, start, c);
        if (len != end - start || !is_unicode_white_space(c)) break;
        end = start;
    }
    return utf8.substr(begin, end - begin);
}

}  // namespace support::process
