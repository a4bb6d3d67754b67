// UTF-8: reading, checking, repairing and writing it. Well-formed means what Unicode and the Encoding
// Standard mean: no overlong forms, no surrogates, nothing above U+10FFFF. Where bytes are not well formed,
// each maximal subpart (see Utf8Sequence) stands for one U+FFFD, as the Encoding Standard's decoder reads it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace support::unicode {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr std::string_view kReplacementCharacterUtf8 = "\xEF\xBF\xBD";

constexpr bool is_continuation_byte(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

// One sequence read from UTF-8 text. When it is well formed, `code_point` is its scalar value and `length`
// its length. Otherwise `code_point` is U+FFFD and `length` is that of its maximal subpart, at least 1: the
// lead byte and the continuation bytes that could still have belonged to a well-formed sequence. A subpart
// that reaches the end of the text is a sequence cut short.
struct Utf8Sequence {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// The sequence at the start of `bytes`, which must not be empty. Inline: glob matching, the JSON reader and
// the JSON writer call it for every non-ASCII character.
constexpr Utf8Sequence decode_utf8_sequence(std::string_view bytes) noexcept {
    const auto byte = [bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    char32_t code_point = 0;
    // The second byte's range is what keeps out overlong forms, surrogates and code points above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {kReplacementCharacter, 1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size() || byte(i) < low || byte(i) > high) return {kReplacementCharacter, i, false};
        code_point = (code_point << 6) | (byte(i) & 0x3F);
        low = 0x80, high = 0xBF;
    }
    return {code_point, length, true};
}

// The sequence that ends `bytes`, which must not be empty: valid only when a well-formed sequence ends
// exactly at the end. When it is not, `code_point` is U+FFFD and `length` is 1 (the last byte).
Utf8Sequence decode_last_utf8_sequence(std::string_view bytes) noexcept;

bool is_valid_utf8(std::string_view bytes) noexcept;

// Appends `bytes` to `out` with each maximal subpart that is not well formed replaced by U+FFFD.
void append_utf8_replacing_errors(std::string_view bytes, std::string& out);

// Decodes UTF-8 into scalar values, each maximal subpart that is not well formed read as U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

// Appends the UTF-8 form of `code_point` (at most U+10FFFF). A surrogate is written in the three-byte form
// that well-formed UTF-8 never holds, so that what it stands for (a lone surrogate of a regular expression)
// matches no valid text.
void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(std::u32string_view code_points);

}  // namespace support::unicode
