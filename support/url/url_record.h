// The parts of a URL one by one, as the parser and the setters edit them; a Url keeps them serialised.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/core/result.h"
#include "support/url/host.h"
#include "support/url/url.h"

namespace support::url {

struct UrlRecord {
    std::string scheme;
    std::string username;
    std::string password;
    HostKind host_kind = HostKind::None;
    std::string host;  // serialised
    std::optional<uint16_t> port;
    bool opaque_path = false;
    // A list path is kept serialised: "/" before each segment, so "" is the empty list and "/" the list with
    // one empty segment. An opaque path is kept as it is.
    std::string path;
    bool has_query = false;
    std::string query;
    bool has_fragment = false;
    std::string fragment;

    // Empties every part but keeps the strings' storage for the next parse.
    void clear();
    bool includes_credentials() const { return !username.empty() || !password.empty(); }
};

// The parser's and the setters' way into Url.
class UrlAccess {
  public:
    static void to_record(const Url& url, UrlRecord& record);
    // Serialises `record` into `url`; fails only when the result would not fit in 4 GB.
    static bool assign(const UrlRecord& record, Url& url);
    static std::string_view username(const Url& url);
    static std::string_view password(const Url& url);
};

// The common case of the host parser for special URLs: an ASCII domain without percent-escapes or forbidden
// code points that does not end in a number, lower-cased into `out`. False when the input needs the general
// host parser (which also gives the failures).
bool parse_plain_ascii_domain(std::string_view input, std::string& out);

// The basic URL parser on a record: the record is the URL being built or, with a state override, the URL
// being edited. Failure texts as in url.h.
support::Status parse_into_record(std::string_view input, const Url* base, UrlRecord& record,
                                  std::optional<ParserState> state_override);

}  // namespace support::url
