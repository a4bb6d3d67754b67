/*
 * Words JSON values for "invalid type" errors. Each word_* returns the phrase for one kind of
 * value. float_text lays out a double from its shortest round-trip digits, and word_string quotes
 * text with its controls escaped. invalid_type_description joins a found phrase and an expected
 * phrase.
 */
#include "support/json/value_wording.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <type_traits>

namespace support::json {

std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Zero is handled before the digit layout, and signbit keeps -0.0 apart from 0.0.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // The shortest digits that read back as the value, then laid out: plain up to 16 integer digits,
    // plain down to 0.0000x, in exponent form beyond.
    char buffer[40];
    // Scientific form gives one digit before the point; for example, 1234.5 gives "1.2345e+03", so
    // digits is "12345", exponent is 3 and point is 4.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    std::string out;
    if (scientific.front() == '-') {
        out.push_back('-');
        scientific.remove_prefix(1);
    }
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    const int length = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point

    // All digits fall before the point: 1e15 gives point 16, so fifteen zeros and ".0" follow the
    // "1". 1e16 gives point 17 and falls through to exponent form.
    if (point >= length && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        // std::to_string adds no plus sign and no padding, so 1.5e20 gives "1.5e20".
        out += 'e';
        out += std::to_string(exponent);
    }
    return out;
}

std::string word_null() { return "null"; }

std::string word_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string word_number(const Number& number) {
    return std::visit(
        [](auto value) -> std::string {
            if constexpr (std::is_same_v<decltype(value), double>) {
                return "floating point `" + float_text(value) + "`";
            } else {
                // Both integer alternatives, unsigned and signed, are printed with std::to_string.
                return "integer `" + std::to_string(value) + "`";
            }
        },
        number.value);
}

std::string word_string(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "string \"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u{";
                    if (c >= 0x10) out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                    out += '}';
                } else if (c == 0xC2 && i + 1 < text.size() &&
                           static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                           static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                    // A C1 control character.
                    const unsigned char code = static_cast<unsigned char>(text[i + 1]);
                    out += "\\u{";
                    out += kHex[code >> 4];
                    out += kHex[code & 0xF];
                    out += '}';
                    ++i;
                } else {
                    // All other bytes, including those of multi-byte UTF-8 sequences, are copied
                    // one by one unchanged.
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string word_sequence() { return "sequence"; }

std::string word_map() { return "map"; }

std::string invalid_type_description(std::string_view found, std::string_view expected) {
    std::string out = "invalid type: ";
    out += found;
    out += ", expected ";
    out += expected;
    return out;
}

}  // namespace support::json
