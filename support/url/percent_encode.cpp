/*
 * Percent-encodes and percent-decodes URL components. A compile-time 128-entry table holds one bit
 * per PercentEncodeSet for each ASCII byte; it starts from the C0 controls and widens set by set,
 * and bytes 0x80 and above belong to every set. The encoder copies untouched runs with single
 * appends and writes uppercase "%XX", or "+" for spaces in form encoding. The decoder turns
 * well-formed "%XX" back into bytes and leaves everything else as written.
 */
#include "support/url/percent_encode.h"

#include <array>
#include <cstdint>

namespace support::url {
namespace {

// One bit per set and ASCII byte; the sets nest, so each table row is built from the smaller set's.
constexpr uint8_t bit(PercentEncodeSet set) { return uint8_t(1u << static_cast<unsigned>(set)); }

constexpr std::array<uint8_t, 128> make_table() {
    std::array<uint8_t, 128> t{};
    auto add = [&t](PercentEncodeSet set, std::string_view chars) {
        for (char c : chars) t[static_cast<unsigned char>(c)] |= bit(set);
    };
    auto extend = [&t](PercentEncodeSet from, PercentEncodeSet to) {
        for (auto& row : t)
            if (row & bit(from)) row |= bit(to);
    };
    for (unsigned c = 0; c < 0x20; ++c) t[c] |= bit(PercentEncodeSet::C0Control);
    t[0x7F] |= bit(PercentEncodeSet::C0Control);
    // extend copies only the bits present at that moment, so each extend must follow the
    // completion of its source set. Fragment and Query both start from C0Control, which is why '`'
    // is in Fragment and Path but not in Query.
    extend(PercentEncodeSet::C0Control, PercentEncodeSet::Fragment);
    add(PercentEncodeSet::Fragment, " \"<>`");
    extend(PercentEncodeSet::C0Control, PercentEncodeSet::Query);
    add(PercentEncodeSet::Query, " \"#<>");
    extend(PercentEncodeSet::Query, PercentEncodeSet::SpecialQuery);
    add(PercentEncodeSet::SpecialQuery, "'");
    extend(PercentEncodeSet::Query, PercentEncodeSet::Path);
    add(PercentEncodeSet::Path, "?^`{}");
    extend(PercentEncodeSet::Path, PercentEncodeSet::Userinfo);
    add(PercentEncodeSet::Userinfo, "/:;=@[\\]|");
    extend(PercentEncodeSet::Userinfo, PercentEncodeSet::Component);
    add(PercentEncodeSet::Component, "$%&+,");
    extend(PercentEncodeSet::Component, PercentEncodeSet::FormUrlencoded);
    add(PercentEncodeSet::FormUrlencoded, "!'()~");
    return t;
}

constexpr std::array<uint8_t, 128> kTable = make_table();
constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool in_encode_set(PercentEncodeSet set, unsigned char byte) {
    // Bytes at or above 0x80 are always in the set and never index the table.
    return byte >= 0x80 || (kTable[byte] & bit(set)) != 0;
}

void percent_encode_after_encoding(std::string_view input, PercentEncodeSet set, std::string& out,
                                   bool space_as_plus) {
    const uint8_t mask = bit(set);
    size_t run_start = 0;
    for (size_t i = 0; i < input.size(); ++i) {
        const auto byte = static_cast<unsigned char>(input[i]);
        // A byte kept as is just lengthens the current run; nothing is appended until a byte must
        // change.
        if (byte < 0x80 && !(kTable[byte] & mask) && !(space_as_plus && byte == ' ')) continue;
        out.append(input.data() + run_start, i - run_start);
        run_start = i + 1;
        if (space_as_plus && byte == ' ') {
            out.push_back('+');
        } else {
            // For example, byte 0xE9 becomes "%E9"; byte >> 4 is at most 15, so kHex is never
            // overrun.
            const char escaped[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
            out.append(escaped, 3);
        }
    }
    // Flushes the run after the last escaped byte, or the whole input if nothing was escaped.
    out.append(input.data() + run_start, input.size() - run_start);
}

std::string percent_encode_after_encoding(std::string_view input, PercentEncodeSet set, bool space_as_plus) {
    std::string out;
    // The input size is a lower bound; each escape adds two bytes beyond it.
    out.reserve(input.size());
    percent_encode_after_encoding(input, set, out, space_as_plus);
    return out;
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        int high = -1, low = -1;
        // An incomplete or non-hex escape stays literal: "%41%g" decodes to "A%g".
        if (input[i] == '%' && i + 2 < input.size()) {
            high = hex_value(input[i + 1]);
            low = hex_value(input[i + 2]);
        }
        if (high >= 0 && low >= 0) {
            // The decoded byte can be anything, including '%', and it is never decoded again:
            // "%2541" gives "%41".
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

// Spaces become '+' in both name and value; only '=' is added, so separating pairs with '&' is
// left to the caller.
void append_form_urlencoded_pair(std::string_view name, std::string_view value, std::string& out) {
    percent_encode_after_encoding(name, PercentEncodeSet::FormUrlencoded, out, true);
    out.push_back('=');
    percent_encode_after_encoding(value, PercentEncodeSet::FormUrlencoded, out, true);
}

}  // namespace support::url
