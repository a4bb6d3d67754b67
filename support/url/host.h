// Hosts of URLs: parsing (domains through UTS #46 domain-to-ASCII, IPv4 with its numeric forms, IPv6, opaque
// hosts of non-special URLs) and serialising.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/core/result.h"

namespace support::url {

// None is the null host, Empty the empty host ("file:///x", "sc://").
enum class HostKind : uint8_t { None, Empty, Domain, IPv4, IPv6, Opaque };

struct Host {
    HostKind kind = HostKind::None;
    std::string serialized;  // IPv6 addresses in brackets
};

// The host parser: `input` as written in a URL (percent-escapes included); `is_opaque` for the hosts of
// non-special URLs. An empty input gives the empty host for opaque hosts and fails for domains.
// Failure texts: "invalid IPv6 address", "invalid IPv4 address", "invalid domain character",
// "invalid international domain name", "empty host".
support::Result<Host> parse_host(std::string_view input, bool is_opaque);

// UTS #46 ToASCII as URLs use it (non-transitional; CheckHyphens=false, CheckBidi=true, CheckJoiners=true,
// UseSTD3ASCIIRules=false, VerifyDnsLength=false). `domain` is UTF-8 (already percent-decoded). An all-ASCII
// domain is only lower-cased. Fails with "invalid international domain name" or "empty host".
support::Result<std::string> domain_to_ascii(std::string_view domain);

// The IPv4 parser (decimal, octal "0..." and hex "0x..." parts, one to four of them).
support::Result<uint32_t> parse_ipv4(std::string_view input);
std::string serialize_ipv4(uint32_t address);
// Whether the last label of a domain is numeric, which makes the host parser read it as IPv4.
bool ends_in_a_number(std::string_view domain);

using Ipv6Address = std::array<uint16_t, 8>;
// The IPv6 parser, given the text between the brackets.
support::Result<Ipv6Address> parse_ipv6(std::string_view input);
// Lower-case hex pieces with the first longest run of two or more zero pieces compressed; no brackets.
std::string serialize_ipv6(const Ipv6Address& address);

// The opaque-host parser of non-special URLs.
support::Result<std::string> parse_opaque_host(std::string_view input);

bool is_forbidden_host_code_point(char32_t c);
bool is_forbidden_domain_code_point(char32_t c);

}  // namespace support::url
