// A URL as the WHATWG URL Standard defines it: parsing, reading, the URL API setters and the few edits the
// client makes. The value keeps its serialisation (href) and the offsets of its parts, so reading a part
// costs no parsing and copying a Url is one string copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/core/result.h"
#include "support/url/host.h"

namespace support::url {

// The states of the basic URL parser; a state override starts the parser in one of them and edits a URL in
// place (the setters use this, and so does URL Pattern canonicalisation).
enum class ParserState {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Hostname,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment
};

// The failure texts of parsing. Without a base URL a failure is always one of the first eight.
inline constexpr std::string_view kRelativeUrlWithoutBase = "relative URL without a base";
inline constexpr std::string_view kEmptyHost = "empty host";
inline constexpr std::string_view kInvalidPort = "invalid port number";
inline constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
inline constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
inline constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
inline constexpr std::string_view kInvalidIdn = "invalid international domain name";
inline constexpr std::string_view kTooLong = "URLs more than 4 GB are not supported";
inline constexpr std::string_view kCannotBeABaseBase = "relative URL with a cannot-be-a-base base";

class Url;
// The basic URL parser. Without a state override, `url` receives the parsed URL (and is left alone on
// failure). With one, the parser edits `url` starting in that state; like the URL API setters it keeps what
// it changed before a failure (a host with a bad port after it still replaces the host).
support::Status basic_parse(std::string_view input, const Url* base, Url& url,
                            std::optional<ParserState> state_override);

class Url {
  public:
    // An empty value with no scheme; only useful as the output of basic_parse.
    Url() = default;

    // Parses input (UTF-8; invalid sequences read as U+FFFD) against an optional base URL.
    static support::Result<Url> parse(std::string_view input, const Url* base = nullptr);

    const std::string& href() const { return href_; }
    std::string scheme() const;
    std::string protocol() const;
    std::string username() const;
    std::string password() const;
    std::string host() const;
    std::string hostname() const;
    std::string port() const;
    std::optional<uint16_t> port_number() const { return port_; }
    std::optional<uint16_t> port_or_known_default() const;
    bool has_host() const { return host_kind_ != HostKind::None; }
    HostKind host_kind() const { return host_kind_; }
    bool has_opaque_path() const { return opaque_path_; }
    bool has_credentials() const;
    std::string pathname() const;
    std::vector<std::string> path_segments() const;
    std::string search() const;
    std::string hash() const;
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;
    std::string origin() const;
    bool is_special() const;

    // Views into href(), valid while the Url lives unchanged; for hot paths that must not allocate.
    std::string_view scheme_view() const { return std::string_view(href_).substr(0, scheme_end_); }
    std::string_view hostname_view() const;
    std::string_view pathname_view() const;
    std::optional<std::string_view> query_view() const;
    std::optional<std::string_view> fragment_view() const;

    // The URL API setters. Like the standard's, they ignore a value they cannot use; set_href reports it.
    support::Status set_href(std::string_view value);
    void set_protocol(std::string_view value);
    void set_username(std::string_view value);
    void set_password(std::string_view value);
    void set_host(std::string_view value);
    void set_hostname(std::string_view value);
    void set_port(std::string_view value);
    void set_pathname(std::string_view value);
    void set_search(std::string_view value);
    void set_hash(std::string_view value);

    // Replaces the whole path by `path`, read by the path rules of the URL's scheme; '?' and '#' in it are
    // escaped. A URL with an opaque path takes `path` as its opaque path, a leading "/" written "%2F".
    void set_path(std::string_view path);
    // Removes the query, "?" included.
    void clear_query();
    // Removes the fragment, "#" included.
    void remove_fragment();
    // Appends name=value, both application/x-www-form-urlencoded, joined to earlier pairs by "&"; opens a
    // query when there is none.
    void append_query_pair(std::string_view name, std::string_view value);
    // The serialisation without username and password.
    std::string without_credentials() const;

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

  private:
    friend class UrlAccess;

    // scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path ["?" query] ["#" fragment]
    std::string href_;
    uint32_t scheme_end_ = 0;      // the ':' after the scheme
    uint32_t username_start_ = 0;  // after "//"; == username_end_ without a username
    uint32_t username_end_ = 0;
    uint32_t host_start_ = 0;  // after '@' when there are credentials
    uint32_t host_end_ = 0;
    uint32_t path_start_ = 0;      // after the port and after a "/." that keeps "//" paths apart from hosts
    uint32_t query_start_ = 0;     // the '?', or the end of the path when there is no query
    uint32_t fragment_start_ = 0;  // the '#', or the end of href when there is no fragment
    std::optional<uint16_t> port_;
    HostKind host_kind_ = HostKind::None;
    bool opaque_path_ = false;
    bool has_query_ = false;
    bool has_fragment_ = false;
};

}  // namespace support::url
