/*
 * Builds, reads and edits a Url whose whole state is one serialised string, href_, plus offsets
 * into it and a few flags. Parsing and most setters go through a UrlRecord: to_record splits a Url
 * into separate parts, the parser or setter changes them, and assign writes a fresh href_ with new
 * offsets. Readers only cut views between neighbouring offsets, so the offsets must stay in order.
 * clear_query, remove_fragment and append_query_pair instead edit href_ in place and shift only
 * the offsets after the change.
 */
#include "support/url/url.h"

#include <limits>

#include "support/url/percent_encode.h"
#include "support/url/scheme.h"
#include "support/url/url_record.h"

namespace support::url {

// Each part goes back to the default given in UrlRecord, so a record reused by Url::parse carries
// nothing over from the previous input.
void UrlRecord::clear() {
    scheme.clear();
    username.clear();
    password.clear();
    host_kind = HostKind::None;
    host.clear();
    port.reset();
    opaque_path = false;
    path.clear();
    has_query = false;
    query.clear();
    has_fragment = false;
    fragment.clear();
}

std::string_view UrlAccess::username(const Url& url) {
    return std::string_view(url.href_).substr(url.username_start_, url.username_end_ - url.username_start_);
}

std::string_view UrlAccess::password(const Url& url) {
    if (url.host_start_ <= url.username_end_ || url.href_[url.username_end_] != ':') return {};
    const uint32_t start = url.username_end_ + 1;
    return std::string_view(url.href_).substr(start, url.host_start_ - 1 - start);
}

// An absent query or fragment becomes an empty string with its flag false, which assign turns back
// into no '?' or '#'.
void UrlAccess::to_record(const Url& url, UrlRecord& record) {
    record.scheme.assign(url.scheme_view());
    record.username.assign(username(url));
    record.password.assign(password(url));
    record.host_kind = url.host_kind_;
    record.host.assign(url.hostname_view());
    record.port = url.port_;
    record.opaque_path = url.opaque_path_;
    record.path.assign(url.pathname_view());
    record.has_query = url.has_query_;
    record.query.assign(url.query_view().value_or(std::string_view()));
    record.has_fragment = url.has_fragment_;
    record.fragment.assign(url.fragment_view().value_or(std::string_view()));
}

bool UrlAccess::assign(const UrlRecord& r, Url& url) {
    const bool has_host = r.host_kind != HostKind::None;
    const bool credentials = r.includes_credentials();
    // Made once, so its length can be counted in size and the same digits written below.
    const std::string port_text = r.port ? std::to_string(*r.port) : std::string();
    // A path that begins with an empty segment would read as a host after "scheme:"; "/." keeps it a path.
    const bool dot_slash =
        !has_host && !r.opaque_path && r.path.size() >= 2 && r.path[0] == '/' && r.path[1] == '/';

    // The exact length is summed in 64 bits first, so a result past the 32-bit offsets is refused
    // before href_ is touched and url stays as it was.
    uint64_t size = r.scheme.size() + 1 + r.path.size();
    if (has_host) {
        size += 2 + r.host.size();
        // Credentials and port are counted, as they are written below, only when the record has a
        // host; an empty password adds no ':'.
        if (credentials) size += r.username.size() + (r.password.empty() ? 0 : 1 + r.password.size()) + 1;
        if (r.port) size += 1 + port_text.size();
    }
    if (dot_slash) size += 2;
    if (r.has_query) size += 1 + r.query.size();
    if (r.has_fragment) size += 1 + r.fragment.size();
    if (size > std::numeric_limits<uint32_t>::max()) return false;

    std::string& out = url.href_;
    out.clear();
    out.reserve(size);
    out += r.scheme;
    url.scheme_end_ = uint32_t(out.size());
    out.push_back(':');
    if (has_host) {
        out += "//";
        url.username_start_ = uint32_t(out.size());
        if (credentials) {
            out += r.username;
            // Set before any ':', so password() finds the ':' or '@' at this offset.
            url.username_end_ = uint32_t(out.size());
            if (!r.password.empty()) {
                out.push_back(':');
                out += r.password;
            }
            out.push_back('@');
        } else {
            // No credentials: host_start_ below then equals username_start_, which has_credentials
            // and password() read as none.
            url.username_end_ = url.username_start_;
        }
        url.host_start_ = uint32_t(out.size());
        out += r.host;
        url.host_end_ = uint32_t(out.size());
        if (r.port) {
            out.push_back(':');
            out += port_text;
        }
    } else {
        // Without a host every authority offset sits just after the ':', so username, password and
        // hostname all read empty.
        url.username_start_ = url.username_end_ = url.host_start_ = url.host_end_ = uint32_t(out.size());
    }
    // The "/." lies before path_start_, so pathname_view leaves it out: scheme "x", no host and
    // path "//a" give href "x:/.//a" and pathname "//a".
    if (dot_slash) out += "/.";
    url.path_start_ = uint32_t(out.size());
    out += r.path;
    url.query_start_ = uint32_t(out.size());
    if (r.has_query) {
        out.push_back('?');
        out += r.query;
    }
    url.fragment_start_ = uint32_t(out.size());
    if (r.has_fragment) {
        out.push_back('#');
        out += r.fragment;
    }
    // With these, assign has rewritten every member of url, so nothing from the old href_
    // survives.
    url.port_ = r.port;
    url.host_kind_ = r.host_kind;
    url.opaque_path_ = r.opaque_path;
    url.has_query_ = r.has_query;
    url.has_fragment_ = r.has_fragment;
    return true;
}

support::Result<Url> Url::parse(std::string_view input, const Url* base) {
    // One record per thread keeps its strings' capacity between calls, so repeated parses need not
    // reallocate.
    thread_local UrlRecord record;
    record.clear();
    auto status = parse_into_record(input, base, record, std::nullopt);
    if (!status) return support::fail(std::move(status).error());
    Url url;
    // A parsed record can still be too long for 32-bit offsets; parse then fails with kTooLong.
    if (!UrlAccess::assign(record, url)) return support::fail(std::string(kTooLong));
    return url;
}

support::Status basic_parse(std::string_view input, const Url* base, Url& url,
                            std::optional<ParserState> state_override) {
    UrlRecord record;
    // With a state override the parser starts from the URL's current parts and edits them; without
    // one it fills an empty record.
    if (state_override) UrlAccess::to_record(url, record);
    auto status = parse_into_record(input, base, record, state_override);
    // An edit keeps what it changed before it failed (a host setter given "host:bad" still sets the host).
    if (!status && !state_override) return status;
    if (!UrlAccess::assign(record, url)) return support::fail(std::string(kTooLong));
    // The parser's status is returned even after writing back, so the caller of an edit still sees
    // a failure although url changed.
    return status;
}

// ---- Reading ----

std::string Url::scheme() const { return std::string(scheme_view()); }

std::string Url::protocol() const { return href_.substr(0, scheme_end_ + 1); }

std::string Url::username() const { return std::string(UrlAccess::username(*this)); }

std::string Url::password() const { return std::string(UrlAccess::password(*this)); }

// Credentials put at least an '@' between these offsets; without them assign makes the two equal.
bool Url::has_credentials() const { return host_start_ > username_start_; }

std::string_view Url::hostname_view() const {
    return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
}

std::string Url::hostname() const { return std::string(hostname_view()); }

std::string Url::host() const {
    std::string out(hostname_view());
    if (port_) {
        out.push_back(':');
        out += std::to_string(*port_);
    }
    return out;
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::optional<uint16_t> Url::port_or_known_default() const {
    if (port_) return port_;
    return default_port(scheme_view());
}

std::string_view Url::pathname_view() const {
    return std::string_view(href_).substr(path_start_, query_start_ - path_start_);
}

std::string Url::pathname() const { return std::string(pathname_view()); }

std::vector<std::string> Url::path_segments() const {
    std::vector<std::string> segments;
    // An opaque path is one string, not a list, so it yields no segments.
    if (opaque_path_) return segments;
    std::string_view path = pathname_view();
    // Each round drops a '/' and takes up to the next: "/a//b" gives "a", "" and "b"; "/" gives
    // one empty segment and "" none.
    while (!path.empty()) {
        path.remove_prefix(1);  // the '/' before each segment
        const size_t slash = path.find('/');
        segments.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash);
    }
    return segments;
}

std::optional<std::string_view> Url::query_view() const {
    if (!has_query_) return std::nullopt;
    return std::string_view(href_).substr(query_start_ + 1, fragment_start_ - query_start_ - 1);
}

std::optional<std::string_view> Url::fragment_view() const {
    if (!has_fragment_) return std::nullopt;
    return std::string_view(href_).substr(fragment_start_ + 1);
}

std::optional<std::string> Url::query() const {
    if (!has_query_) return std::nullopt;
    return std::string(*query_view());
}

std::optional<std::string> Url::fragment() const {
    if (!has_fragment_) return std::nullopt;
    return std::string(*fragment_view());
}

std::string Url::search() const {
    // A lone "?" gives "" like no query at all; otherwise the '?' is included, as in "?a=1".
    if (!has_query_ || fragment_start_ - query_start_ <= 1) return {};
    return href_.substr(query_start_, fragment_start_ - query_start_);
}

std::string Url::hash() const {
    // A lone "#" gives "" as well; otherwise the result starts with '#'.
    if (!has_fragment_ || href_.size() - fragment_start_ <= 1) return {};
    return href_.substr(fragment_start_);
}

bool Url::is_special() const { return is_special_scheme(scheme_view()); }

std::string Url::origin() const {
    const std::string_view scheme = scheme_view();
    if (scheme == "blob") {
        // A blob URL's origin is that of the http(s) URL it wraps.
        auto inner = Url::parse(pathname_view());
        if (inner && (inner->scheme_view() == "http" || inner->scheme_view() == "https"))
            return inner->origin();
        return "null";
    }
    // file and non-special URLs serialise their origin as "null"; the rest give scheme "://" host,
    // plus a port only when one is stored.
    if (!is_special_scheme(scheme) || scheme == "file") return "null";
    std::string out(scheme);
    out += "://";
    out += hostname_view();
    if (port_) {
        out.push_back(':');
        out += std::to_string(*port_);
    }
    return out;
}

std::string Url::without_credentials() const {
    if (!has_credentials()) return href_;
    std::string out;
    out.reserve(href_.size() - (host_start_ - username_start_));
    out.append(href_, 0, username_start_);
    out.append(href_, host_start_, std::string::npos);
    return out;
}

// ---- The URL API setters ----

namespace {

// The URL cannot have a username, password or port: it has no host or an empty one, or it is a file URL.
bool cannot_have_credentials_or_port(const UrlRecord& r) {
    return r.host_kind == HostKind::None || r.host_kind == HostKind::Empty || r.scheme == "file";
}

}  // namespace

support::Status Url::set_href(std::string_view value) {
    // Parsed without a base and moved in only on success, so a bad value leaves the URL unchanged
    // and returns the error.
    auto parsed = Url::parse(value);
    if (!parsed) return support::fail(std::move(parsed).error());
    *this = std::move(*parsed);
    return {};
}

void Url::set_protocol(std::string_view value) {
    std::string input(value);
    // The ':' ends the scheme so the parser, started at the scheme start, reads the value as a
    // whole scheme; its failure is ignored.
    input.push_back(':');
    (void)basic_parse(input, nullptr, *this, ParserState::SchemeStart);
}

void Url::set_username(std::string_view value) {
    UrlRecord r;
    UrlAccess::to_record(*this, r);
    // Where credentials are not allowed the URL is left untouched.
    if (cannot_have_credentials_or_port(r)) return;
    // The value is only percent-encoded, not parsed, and replaces the whole username.
    r.username = percent_encode_after_encoding(value, PercentEncodeSet::Userinfo);
    UrlAccess::assign(r, *this);
}

void Url::set_password(std::string_view value) {
    UrlRecord r;
    UrlAccess::to_record(*this, r);
    if (cannot_have_credentials_or_port(r)) return;
    r.password = percent_encode_after_encoding(value, PercentEncodeSet::Userinfo);
    UrlAccess::assign(r, *this);
}

void Url::set_host(std::string_view value) {
    // A URL with an opaque path has no host to change, so the value is ignored.
    if (opaque_path_) return;
    (void)basic_parse(value, nullptr, *this, ParserState::Host);
}

void Url::set_hostname(std::string_view value) {
    if (opaque_path_) return;
    (void)basic_parse(value, nullptr, *this, ParserState::Hostname);
}

void Url::set_port(std::string_view value) {
    UrlRecord r;
    UrlAccess::to_record(*this, r);
    if (cannot_have_credentials_or_port(r)) return;
    // An empty value removes the port.
    if (value.empty()) {
        r.port.reset();
        UrlAccess::assign(r, *this);
        return;
    }
    (void)parse_into_record(value, nullptr, r, ParserState::Port);
    UrlAccess::assign(r, *this);
}

void Url::set_pathname(std::string_view value) {
    if (opaque_path_) return;
    UrlRecord r;
    UrlAccess::to_record(*this, r);
    // Emptied first so the new path is built from value alone.
    r.path.clear();
    (void)parse_into_record(value, nullptr, r, ParserState::PathStart);
    UrlAccess::assign(r, *this);
}

void Url::set_search(std::string_view value) {
    UrlRecord r;
    UrlAccess::to_record(*this, r);
    // An empty value drops the query with its '?'; a value of just "?" instead keeps an empty
    // query, so href ends in "?".
    if (value.empty()) {
        r.has_query = false;
        r.query.clear();
        UrlAccess::assign(r, *this);
        return;
    }
    // The query is emptied so the parser, started in the query state, fills it from the rest of
    // the value alone.
    if (value.front() == '?') value.remove_prefix(1);
    r.has_query = true;
    r.query.clear();
    (void)parse_into_record(value, nullptr, r, ParserState::Query);
    UrlAccess::assign(r, *this);
}

void Url::set_hash(std::string_view value) {
    UrlRecord r;
    UrlAccess::to_record(*this, r);
    // An empty value drops the fragment with its '#'; "#" alone keeps an empty fragment.
    if (value.empty()) {
        r.has_fragment = false;
        r.fragment.clear();
        UrlAccess::assign(r, *this);
        return;
    }
    if (value.front() == '#') value.remove_prefix(1);
    r.has_fragment = true;
    r.fragment.clear();
    (void)parse_into_record(value, nullptr, r, ParserState::Fragment);
    UrlAccess::assign(r, *this);
}

// ---- The client's edits ----

void Url::set_path(std::string_view path) {
    UrlRecord r;
    UrlAccess::to_record(*this, r);
    r.path.clear();
    // An opaque path skips the path parser and is escaped here byte by byte: "/x?" becomes
    // "%2Fx%3F".
    if (r.opaque_path) {
        // An opaque path has no segments; a leading "/" would make the URL read as one with a path list.
        if (!path.empty() && path.front() == '/') {
            r.path += "%2F";
            path.remove_prefix(1);
        }
        for (size_t i = 0; i < path.size(); ++i) {
            const char c = path[i];
            // '?' and '#' would start a query or fragment, and a final space would be cut when read again.
            if (c == '?' || c == '#' || (c == ' ' && i + 1 == path.size())) {
                static constexpr char kHex[] = "0123456789ABCDEF";
                r.path.push_back('%');
                r.path.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
                r.path.push_back(kHex[c & 0xF]);
            } else {
                // Every other byte goes alone through the C0 control set; the encoder judges each
                // byte on its own, so splitting a multi-byte character changes nothing.
                percent_encode_after_encoding(path.substr(i, 1), PercentEncodeSet::C0Control, r.path);
            }
        }
        UrlAccess::assign(r, *this);
        return;
    }
    (void)parse_into_record(path, nullptr, r, ParserState::PathStart);
    UrlAccess::assign(r, *this);
}

void Url::clear_query() {
    if (!has_query_) return;
    // Everything from the '?' up to the '#' or end goes, and only fragment_start_ moves:
    // "x:/p?a#f" becomes "x:/p#f", fragment_start_ going from 6 to 4.
    const uint32_t removed = fragment_start_ - query_start_;
    href_.erase(query_start_, removed);
    fragment_start_ -= removed;
    has_query_ = false;
}

void Url::remove_fragment() {
    if (!has_fragment_) return;
    // Cutting at fragment_start_ leaves it equal to href_'s size, as a URL without a fragment
    // requires.
    href_.resize(fragment_start_);
    has_fragment_ = false;
}

void Url::append_query_pair(std::string_view name, std::string_view value) {
    std::string pair;
    // No query: open one with '?'. A query longer than its '?' gets '&'; an empty one takes the
    // pair directly, so "x:/p?" becomes "x:/p?a=b".
    if (!has_query_) {
        pair.push_back('?');
    } else if (fragment_start_ - query_start_ > 1) {
        pair.push_back('&');
    }
    append_form_urlencoded_pair(name, value, pair);
    // A pair that would push href_ past what 32-bit offsets address is dropped without a change.
    if (uint64_t(href_.size()) + pair.size() > std::numeric_limits<uint32_t>::max()) return;
    // Inserted before the '#' or at the end; only fragment_start_ lies past that point and moves.
    href_.insert(fragment_start_, pair);
    fragment_start_ += uint32_t(pair.size());
    has_query_ = true;
}

}  // namespace support::url
