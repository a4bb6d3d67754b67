/*
 * Reads and writes IPv4 hosts in their URL forms: one to four dot-separated parts, each decimal,
 * octal or hex, where the last part fills all the remaining bytes. ends_in_a_number decides
 * whether a domain goes to parse_ipv4 at all. Both functions share parse_ipv4_number, whose clamp
 * keeps the arithmetic within 64 bits.
 */
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/url/host.h"
#include "support/url/url.h"

namespace support::url {
namespace {

// Anything above this fails every use, so larger values are clamped to it instead of overflowing.
constexpr uint64_t kTooLarge = uint64_t(1) << 33;

// One part of an IPv4 address: decimal, octal with a leading "0", or hex after "0x"; an empty part after a
// prefix ("0x") is zero.
std::optional<uint64_t> parse_ipv4_number(std::string_view part) {
    // An empty part, as in "1..2", is invalid; "0x" alone is different, since its part is empty
    // only after the prefix is removed and then yields 0.
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    uint64_t value = 0;
    for (char c : part) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = unsigned(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = unsigned(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = unsigned(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (digit >= radix) return std::nullopt;
        value = value * radix + digit;
        // After clamping, value * 16 + 15 still fits in 64 bits, and the clamped value exceeds
        // both 255 and 2^32, so the range checks in parse_ipv4 still reject it.
        if (value > kTooLarge) value = kTooLarge;
    }
    return value;
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
    // One trailing dot is ignored, so "1.2.3.4." is judged by "4"; "." alone is not a number.
    if (!domain.empty() && domain.back() == '.') {
        domain.remove_suffix(1);
        if (domain.empty()) return false;
    }
    const size_t dot = domain.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    // An all-digit label counts even if it cannot parse, e.g. "09" (9 is not octal), so the host
    // then fails as IPv4 rather than being kept as a domain.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parse_ipv4_number(last).has_value();
}

support::Result<uint32_t> parse_ipv4(std::string_view input) {
    // A lone "." is kept, so it yields an empty part and fails.
    if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
    uint64_t numbers[4];
    size_t count = 0;
    size_t start = 0;
    while (true) {
        const size_t dot = input.find('.', start);
        const std::string_view part =
            input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // A fifth part fails before it is parsed, which keeps numbers within four entries.
        if (count == 4) return support::fail(std::string(kInvalidIpv4));
        const auto number = parse_ipv4_number(part);
        if (!number) return support::fail(std::string(kInvalidIpv4));
        numbers[count++] = *number;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (size_t i = 0; i + 1 < count; ++i)
        if (numbers[i] > 255) return support::fail(std::string(kInvalidIpv4));
    const uint64_t last = numbers[count - 1];
    // The last part must fit the 5 - count remaining bytes: below 2^32 for one part, below 256 for
    // four. For example, "1.65536" gives 1 << 24 plus 65536, which is 1.1.0.0.
    if (last >= (uint64_t(1) << (8 * (5 - count)))) return support::fail(std::string(kInvalidIpv4));
    uint64_t address = last;
    // The earlier parts fill bytes from the top down, each shifted by 8 * (3 - i).
    for (size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<uint32_t>(address);
}

std::string serialize_ipv4(uint32_t address) {
    std::string out;
    out.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift) out.push_back('.');
    }
    return out;
}

}  // namespace support::url
