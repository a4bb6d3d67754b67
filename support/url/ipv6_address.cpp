/*
 * Parses the text between brackets into eight 16-bit pieces and writes an address back in
 * compressed lower-case form. The parser walks the text once with cursor p and a piece index,
 * records in compress where "::" appeared, and lets a dotted IPv4 tail fill the last two pieces.
 * At the end it moves the pieces written after "::" to the end of the array, so the zeros land in
 * the gap.
 */
#include <optional>
#include <string_view>
#include <utility>

#include "support/url/host.h"
#include "support/url/url.h"

namespace support::url {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

support::Result<Ipv6Address> parse_ipv6(std::string_view input) {
    const auto failure = [] { return support::fail(std::string(kInvalidIpv6)); };
    Ipv6Address address{};
    size_t piece = 0;
    std::optional<size_t> compress;
    size_t p = 0;
    const size_t n = input.size();
    // Returning -1 past the end lets lookahead such as at(p + 1) skip separate bounds checks.
    auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

    // A leading colon must belong to "::", so ":1::" fails; the compressed slot takes an index of
    // its own.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return failure();
        p += 2;
        compress = ++piece;
    }
    while (p < n) {
        if (piece == 8) return failure();
        // This branch is reached only after a piece's trailing colon was consumed, i.e. at a "::"
        // in the middle; a second "::" fails.
        if (at(p) == ':') {
            if (compress) return failure();
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        // At most four hex digits are read; a fifth leaves p on a digit, which then fails below as
        // neither ':' nor '.'.
        while (length < 4 && p < n && hex_digit(input[p]) >= 0) {
            value = value * 16 + unsigned(hex_digit(input[p]));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0) return failure();
            // Rewinds so that the same characters are reread as decimal IPv4 numbers.
            p -= length;
            // The IPv4 tail needs two free pieces, so it must start at piece 6 or earlier.
            if (piece > 6) return failure();
            int numbers_seen = 0;
            while (p < n) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return failure();
                    }
                }
                if (p >= n || !is_digit(input[p])) return failure();
                while (p < n && is_digit(input[p])) {
                    const int number = input[p] - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return failure();
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return failure();
                    ++p;
                }
                address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return failure();
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A trailing single colon, as in "1:", fails.
            if (p >= n) return failure();
        } else if (p < n) {
            return failure();
        }
        address[piece] = static_cast<uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // For "1::2" the loop ends with compress = 2 and piece = 3, so one swap moves address[2]
        // to address[7], giving 1,0,0,0,0,0,0,2.
        size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        // Without "::", exactly eight pieces are required.
        return failure();
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // The first longest run of at least two zero pieces is written "::".
    int compress = -1;
    // Starting at 1 leaves single zero pieces uncompressed, and the strict > keeps the first of
    // equal runs; 1:0:0:2:0:0:0:3 compresses at index 4 with best 3.
    int best = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(39);
    for (int i = 0; i < 8; ++i) {
        if (i == compress) {
            // At index 0 no earlier piece has written its colon, so both are needed; otherwise one
            // is added. An all-zero address gives just "::".
            out += i == 0 ? "::" : ":";
            i += best - 1;
            continue;
        }
        const unsigned v = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (v >> shift) & 0xF;
            // Leading zero digits are dropped, but shift 0 always writes one digit, so a zero
            // piece prints "0".
            if (digit || started || shift == 0) {
                out.push_back(kHex[digit]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
    return out;
}

}  // namespace support::url
