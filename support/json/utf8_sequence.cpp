/*
 * Classifies the UTF-8 sequence at the front of the bytes by its lead byte, which fixes its length
 * and the allowed range of the second byte. It then checks the continuation bytes in order and
 * stops at the first one that does not fit.
 */
#include "support/json/utf8_sequence.h"

namespace support::json {

Utf8Sequence utf8_sequence(std::string_view bytes) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    std::size_t length;
    // The second byte's allowed range excludes overlong forms, surrogates and code points above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) return {true, 1};
    // The leads C0 and C1 could only start overlong forms, and F5 to FF no sequence at all, so
    // they reach the else branch and give {false, 1}.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {false, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Running out of input also counts as a misfit. For example, E0 9F gives {false, 1}
        // because 0x9F is below low 0xA0, and E2 82 at the end of the input gives {false, 2}.
        const bool fits = i < bytes.size() && at(i) >= (i == 1 ? low : 0x80) && at(i) <= (i == 1 ? high : 0xBF);
        if (!fits) return {false, i};
    }
    return {true, length};
}

}  // namespace support::json
