/*
 * Checks and repairs UTF-8 bytes. valid_sequence measures one sequence at an index, keeping out
 * overlong forms, surrogates and values above U+10FFFF by narrowing the second byte's range;
 * is_valid_utf8 stops at the first bad sequence, and append_utf8_replacing_errors copies good
 * sequences and writes U+FFFD for each maximal invalid subpart.
 */
#include "support/url/utf8.h"

#include <cstdint>

namespace support::url {
namespace {

// U+FFFD encoded as its three UTF-8 bytes.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the valid sequence at bytes[i], or 0 when the bytes there are not UTF-8; `consumed` then tells
// how many bytes make up the maximal invalid subpart (at least one).
size_t valid_sequence(std::string_view bytes, size_t i, size_t& consumed) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    consumed = 1;
    if (b0 < 0x80) return 1;
    size_t needed;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        needed = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        needed = 2;
        // Only the second byte's range depends on the lead byte; later bytes go back to 80–BF.
        if (b0 == 0xE0) lower = 0xA0;
        if (b0 == 0xED) upper = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        needed = 3;
        if (b0 == 0xF0) lower = 0x90;
        if (b0 == 0xF4) upper = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= needed; ++k) {
        // A sequence cut off by the end is invalid; consumed counts the bytes accepted so far, so
        // E2 82 41 gives one U+FFFD for E2 82, then 'A'.
        if (i + k >= bytes.size()) return 0;
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        if (b < lower || b > upper) return 0;
        lower = 0x80;
        upper = 0xBF;
        consumed = k + 1;
    }
    return needed + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t consumed;
        const size_t length = valid_sequence(bytes, i, consumed);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

void append_utf8_replacing_errors(std::string_view bytes, std::string& out) {
    size_t i = 0;
    while (i < bytes.size()) {
        size_t consumed;
        const size_t length = valid_sequence(bytes, i, consumed);
        if (length) {
            out.append(bytes.data() + i, length);
            i += length;
        } else {
            out.append(kReplacement, 3);
            i += consumed;
        }
    }
}

}  // namespace support::url
