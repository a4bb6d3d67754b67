#include "support/url/host.h"

#include "support/url/percent_encode.h"
#include "support/url/url.h"
#include "support/url/utf8.h"

namespace support::url {

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

support::Result<std::string> parse_opaque_host(std::string_view input) {
    for (char c : input)
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
            return support::fail(std::string(kInvalidDomainCharacter));
    return percent_encode_after_encoding(input, PercentEncodeSet::C0Control);
}

support::Result<Host> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return support::fail(std::string(kInvalidIpv6));
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return support::fail(std::move(address).error());
        std::string serialized;
        serialized.reserve(41);
        serialized.push_back('[');
        serialized += serialize_ipv6(*address);
        serialized.push_back(']');
        return Host{HostKind::IPv6, std::move(serialized)};
    }
    if (is_opaque) {
        auto host = parse_opaque_host(input);
        if (!host) return support::fail(std::move(host).error());
        const HostKind kind = host->empty() ? HostKind::Empty : HostKind::Opaque;
        return Host{kind, std::move(*host)};
    }
    if (input.empty()) return support::fail(std::string(kEmptyHost));

    std::string decoded = percent_decode(input);
    if (!is_valid_utf8(decoded)) {
        std::string replaced;
        append_utf8_replacing_errors(decoded, replaced);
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
    for (char c : *ascii)
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return support::fail(std::string(kInvalidDomainCharacter));
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return support::fail(std::move(address).error());
        return Host{HostKind::IPv4, serialize_ipv4(*address)};
    }
    return Host{HostKind::Domain, std::move(*ascii)};
}

}  // namespace support::url
