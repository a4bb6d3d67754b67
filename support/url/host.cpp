/*
 * Parses URL hosts along three paths. Bracketed text goes to the IPv6 parser and is written back
 * inside brackets. Opaque hosts are checked for forbidden code points and then percent-encoded.
 * Everything else is percent-decoded, made valid UTF-8, passed through domain_to_ascii, checked
 * again, and read as IPv4 when its last label is numeric. One 128-entry table of two bit flags
 * backs both forbidden-code-point tests and the plain-ASCII fast path.
 */
#include "support/url/host.h"

#include <array>
#include <cstdint>

#include "support/unicode/utf8.h"
#include "support/url/percent_encode.h"
#include "support/url/url.h"

namespace support::url {

namespace {

// For each ASCII byte: 1 when it is a forbidden host code point, 2 when it is a forbidden domain code point.
constexpr std::array<uint8_t, 128> make_forbidden_table() {
    std::array<uint8_t, 128> t{};
    // The explicit length keeps the leading NUL from ending the view; every listed character gets
    // both bits, so it is forbidden in hosts and domains alike.
    for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 18)) t[static_cast<unsigned char>(c)] = 1 | 2;
    // All C0 controls are forbidden only in domains (bit 2), so opaque hosts can still hold tab or
    // newline here.
    for (unsigned c = 0; c <= 0x1F; ++c) t[c] |= 2;
    t['%'] |= 2;
    t[0x7F] |= 2;
    return t;
}

constexpr std::array<uint8_t, 128> kForbidden = make_forbidden_table();

}  // namespace

// The c < 0x80 test keeps the table index in range; non-ASCII code points are never forbidden.
bool is_forbidden_host_code_point(char32_t c) { return c < 0x80 && (kForbidden[c] & 1); }

bool is_forbidden_domain_code_point(char32_t c) { return c < 0x80 && (kForbidden[c] & 2); }

bool parse_plain_ascii_domain(std::string_view input, std::string& out) {
    if (input.empty()) return false;
    for (char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        // Non-ASCII needs IDNA, '%' decoding, and forbidden code points the error of the general path.
        if (c >= 0x80 || (kForbidden[c] & 2)) return false;
    }
    if (ends_in_a_number(input)) return false;
    out.clear();
    for (char c : input) out.push_back(c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c);
    return true;
}

support::Result<std::string> parse_opaque_host(std::string_view input) {
    for (char c : input)
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
            return support::fail(std::string(kInvalidDomainCharacter));
    return percent_encode_after_encoding(input, PercentEncodeSet::C0Control);
}

support::Result<Host> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        // A lone "[" has size 1 and is refused before substr could be called with a negative
        // length.
        if (input.size() < 2 || input.back() != ']') return support::fail(std::string(kInvalidIpv6));
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return support::fail(std::move(address).error());
        std::string serialized;
        // 41 is two brackets plus the 39 characters of the longest serialize_ipv6 output.
        serialized.reserve(41);
        serialized.push_back('[');
        serialized += serialize_ipv6(*address);
        serialized.push_back(']');
        return Host{HostKind::IPv6, std::move(serialized)};
    }
    if (is_opaque) {
        auto host = parse_opaque_host(input);
        if (!host) return support::fail(std::move(host).error());
        // An empty opaque input gives the Empty host, unlike domains, which fail just below.
        const HostKind kind = host->empty() ? HostKind::Empty : HostKind::Opaque;
        return Host{kind, std::move(*host)};
    }
    if (input.empty()) return support::fail(std::string(kEmptyHost));

    std::string decoded = percent_decode(input);
    // Decoding can yield ill-formed UTF-8, so it is rebuilt by the replacing helper before IDNA
    // processing.
    if (!unicode::is_valid_utf8(decoded)) {
        std::string replaced;
        unicode::append_utf8_replacing_errors(decoded, replaced);
        decoded = std::move(replaced);
    }
    auto ascii = domain_to_ascii(decoded);
    if (!ascii) {
        // A character that no domain may hold says more about the input than the IDNA failure it causes.
        for (char c : decoded)
            if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
                return support::fail(std::string(kInvalidDomainCharacter));
        return support::fail(std::move(ascii).error());
    }
    // The ASCII path of domain_to_ascii only lower-cases, so "a b" comes back as "a b" and is
    // rejected here for its space.
    for (char c : *ascii)
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return support::fail(std::string(kInvalidDomainCharacter));
    // Once the last label is numeric, a parse failure fails the host instead of falling back to a
    // domain; "0x7F.1" becomes 127.0.0.1.
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return support::fail(std::move(address).error());
        return Host{HostKind::IPv4, serialize_ipv4(*address)};
    }
    return Host{HostKind::Domain, std::move(*ascii)};
}

}  // namespace support::url
