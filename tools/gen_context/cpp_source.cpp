/*
 * Renders bytes as C++ source text, either as one quoted literal or as a brace-enclosed list of
 * hex bytes. The literal keeps printable ASCII other than quote, backslash and '?', and escapes
 * everything else; the list breaks its line after every sixteenth byte.
 */
#include "tools/gen_context/cpp_source.h"

#include <cstdio>

namespace gen_context {

std::string cpp_string(std::string_view bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {  // "?" could start a trigraph in older dialects
            out += static_cast<char>(c);
        } else {
            char escape[5];
            // The byte 0xe9 becomes \351. The escape always has three digits, so a digit that
            // follows cannot be read as part of it.
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        }
    }
    out += '"';
    return out;
}

std::string cpp_byte_list(std::span<const std::uint8_t> bytes, std::string_view indent) {
    std::string out = "{\n";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) out += indent;
        char item[8];
        std::snprintf(item, sizeof item, "0x%02x,", bytes[i]);
        out += item;
        // The last byte also ends its line, so an empty span yields "{\n}".
        out += (i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ";
    }
    out += "}";
    return out;
}

}  // namespace gen_context
