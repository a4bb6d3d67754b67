/*
 * Builds the whole-text UTF-8 operations on decode_utf8_sequence: finding the last sequence,
 * validating, repairing with U+FFFD, decoding to code points and encoding them back. Each loop
 * advances by the length the decoder reports, which is at least 1, so every loop ends, and
 * malformed bytes are consumed one maximal subpart at a time.
 */
#include "support/unicode/utf8.h"

namespace support::unicode {

Utf8Sequence decode_last_utf8_sequence(std::string_view bytes) noexcept {
    // The last sequence starts at most three continuation bytes before the end.
    std::size_t start = bytes.size() - 1;
    // The size test stops after stepping back over three continuation bytes. For "\xE2\x82\xAC",
    // start moves from 2 to 0, the lead byte.
    while (start > 0 && bytes.size() - start < 4 &&
           is_continuation_byte(static_cast<unsigned char>(bytes[start]))) {
        --start;
    }
    const Utf8Sequence sequence = decode_utf8_sequence(bytes.substr(start));
    // A valid sequence shorter than the tail means stray continuation bytes follow it. For
    // "a\x80", start steps back to 'a', which decodes with length 1 while the tail is 2 bytes, so
    // U+FFFD is returned.
    if (sequence.valid && sequence.length == bytes.size() - start) return sequence;
    return {kReplacementCharacter, 1, false};
}

bool is_valid_utf8(std::string_view bytes) noexcept {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // ASCII bytes are skipped without calling the decoder.
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Sequence sequence = decode_utf8_sequence(bytes.substr(i));
        if (!sequence.valid) return false;
        i += sequence.length;
    }
    return true;
}

void append_utf8_replacing_errors(std::string_view bytes, std::string& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Sequence sequence = decode_utf8_sequence(bytes.substr(i));
        if (sequence.valid) {
            // Valid sequences are copied as their original bytes, not re-encoded.
            out.append(bytes.substr(i, sequence.length));
        } else {
            out.append(kReplacementCharacterUtf8);
        }
        // An invalid subpart of several bytes, such as a cut-short "\xE2\x82", becomes one U+FFFD,
        // and i skips all of it.
        i += sequence.length;
    }
}

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    // One code point per byte is the most there can be.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Sequence sequence = decode_utf8_sequence(bytes.substr(i));
        // No validity test is needed, because an invalid subpart already decodes to U+FFFD.
        out.push_back(sequence.code_point);
        i += sequence.length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t code_point) {
    const auto byte = [&out](char32_t bits) { out.push_back(static_cast<char>(bits)); };
    // The range sets the length. For U+00E9, below 0x800, the bytes are 0xC0 | 0x03 = 0xC3, then
    // 0x80 | 0x29 = 0xA9.
    if (code_point < 0x80) {
        byte(code_point);
    } else if (code_point < 0x800) {
        byte(0xC0 | (code_point >> 6));
        byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        byte(0xE0 | (code_point >> 12));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    } else {
        byte(0xF0 | (code_point >> 18));
        byte(0x80 | ((code_point >> 12) & 0x3F));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    }
}

std::string encode_utf8(std::u32string_view code_points) {
    std::string out;
    // One byte per code point is only a lower bound; multi-byte code points let the string grow
    // past it.
    out.reserve(code_points.size());
    for (char32_t c : code_points) append_utf8(out, c);
    return out;
}

}  // namespace support::unicode
