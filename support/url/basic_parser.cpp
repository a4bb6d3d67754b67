// The basic URL parser: a state machine over the input that fills a UrlRecord. States that consume runs of
// ordinary characters (path segments, query, fragment, opaque paths, authority) take the whole run at once.
#include <cstddef>
#include <limits>

#include "support/unicode/utf8.h"
#include "support/url/host.h"
#include "support/url/percent_encode.h"
#include "support/url/scheme.h"
#include "support/url/url.h"
#include "support/url/url_record.h"

namespace support::url {
namespace {

// at() returns this for positions outside the input; being negative, it differs from every byte
// value 0-255.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
// ASCII letters only; every other value passes through unchanged.
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

// Exactly two characters, an ASCII letter then ':' or '|': "C|" counts, "C:x" does not.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Only the ':' form counts; the Path state rewrites "C|" to "C:" before storing it.
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
    if (s.size() == 2) return true;
    const char c = s[2];
    // The drive letter must be the whole text or be followed by '/', '\\', '?' or '#': "C:/x"
    // starts with one, "C:x" does not.
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_percent_2e(std::string_view s) {
    // (s[2] | 0x20) folds 'E' to 'e', so "%2e" and "%2E" both match.
    return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e';
}

bool is_single_dot(std::string_view s) { return s == "." || is_percent_2e(s); }

bool is_double_dot(std::string_view s) {
    // Each spelling of ".." using '.' or "%2e" has length 2, 4 or 6: "..", ".%2e", "%2e." or
    // "%2e%2e"; any other length cannot match.
    switch (s.size()) {
        case 2:
            return s == "..";
        case 4:
            return (s[0] == '.' && is_percent_2e(s.substr(1))) ||
                   (s[3] == '.' && is_percent_2e(s.substr(0, 3)));
        case 6:
            return is_percent_2e(s.substr(0, 3)) && is_percent_2e(s.substr(3));
        default:
            return false;
    }
}

// The compare is unsigned: bytes 0x00-0x20 count, while bytes of 0x80 and above, which are
// negative as signed char, do not.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// The first segment of a serialised path list ("/a/b" -> "a").
std::string_view first_segment(std::string_view path) {
    if (path.empty()) return {};
    path.remove_prefix(1);
    // The leading '/' has been dropped; with no further '/', find gives npos and the rest is
    // returned.
    return path.substr(0, path.find('/'));
}

// Runs the state machine over input_ with the cursor p_, writing into the caller's UrlRecord and
// scratch buffer. p_ is never reset, so run() starts at the input's beginning only on its first
// call.
class Machine {
  public:
    Machine(std::string_view input, const Url* base, UrlRecord& url,
            std::optional<ParserState> state_override, std::string& buffer)
        : input_(input),
          n_(static_cast<ptrdiff_t>(input.size())),
          base_(base),
          url_(url),
          override_(state_override),
          buffer_(buffer) {
        // special_ follows url_.scheme, and set_scheme keeps it in step. Under a state override,
        // the record's existing scheme decides it from the start.
        special_ = is_special_scheme(url_.scheme);
        // A default-constructed Url has no scheme and is no URL at all; it cannot serve as a base.
        if (base_ && base_->scheme_view().empty()) base_ = nullptr;
        // base_scheme_ views the base's text, so it is valid only while the base lives.
        if (base_) base_scheme_ = base_->scheme_view();
    }

    // The failure text, or an empty view on success.
    std::string_view run();

  private:
    // Texts built at run time are moved into error_, so the returned view points at storage the
    // Machine owns.
    std::string_view keep_error(std::string text) {
        error_ = std::move(text);
        return error_;
    }

    int at(ptrdiff_t i) const {
        // Positions out of range, including -1 after a state steps back before the start, read as
        // kEof. Bytes are made unsigned, so 0x80-0xFF are never negative and never equal kEof.
        return i >= 0 && i < n_ ? static_cast<unsigned char>(input_[size_t(i)]) : kEof;
    }

    void set_scheme(std::string_view scheme) {
        url_.scheme.assign(scheme);
        special_ = is_special_scheme(url_.scheme);
    }

    void set_host(HostKind kind, std::string_view host) {
        url_.host_kind = kind;
        url_.host.assign(host);
    }

    // The host parser for the host and hostname states; the failure text, or empty.
    std::string_view parse_host_into_url(std::string_view text) {
        // Special URLs try parse_plain_ascii_domain first; when it returns true, the full host
        // parser is skipped.
        if (special_ && parse_plain_ascii_domain(text, url_.host)) {
            url_.host_kind = HostKind::Domain;
            return {};
        }
        auto host = parse_host(text, !special_);
        // keep_error stores the text, so the returned view outlives the temporary Result.
        if (!host) return keep_error(std::move(host).error());
        set_host(host->kind, host->serialized);
        return {};
    }

    void copy_base_host() { set_host(base_->host_kind(), base_->hostname_view()); }

    // Used where a relative reference keeps the base's authority: username, password, host and
    // port all come from the base.
    void copy_base_authority() {
        url_.username.assign(UrlAccess::username(*base_));
        url_.password.assign(UrlAccess::password(*base_));
        copy_base_host();
        url_.port = base_->port_number();
    }

    // Copies both whether the base has a query and its text; a base without one leaves has_query
    // false and query empty.
    void copy_base_query() {
        const auto query = base_->query_view();
        url_.has_query = query.has_value();
        url_.query.assign(query.value_or(std::string_view()));
    }

    void start_query() {
        url_.has_query = true;
        url_.query.clear();
    }

    void start_fragment() {
        url_.has_fragment = true;
        url_.fragment.clear();
    }

    // True only for exactly one segment: "/C:" is one segment, while "" and "/a/b" are not.
    bool path_has_one_segment() const {
        return !url_.path.empty() && url_.path.find('/', 1) == std::string::npos;
    }

    // Removes the last segment by cutting at the last '/', so "/a/b" becomes "/a". A file path
    // that is only a normalised drive letter, such as "/C:", is kept, so ".." cannot climb above
    // the drive.
    void shorten_path() {
        if (url_.scheme == "file" && path_has_one_segment() &&
            is_normalized_windows_drive_letter(first_segment(url_.path)))
            return;
        const size_t slash = url_.path.rfind('/');
        if (slash != std::string::npos) url_.path.resize(slash);
    }

    // For special URLs, '\\' separates path segments just as '/' does.
    bool is_path_separator(int c) const { return c == '/' || (special_ && c == '\\'); }

    // End of a host or an authority: EOF, '/', '?', '#', and '\' for special URLs.
    bool ends_authority(int c) const {
        return c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
    }

    std::string_view input_;
    // The length is signed so that positions such as -1 compare correctly against it.
    ptrdiff_t n_;
    // States often leave p_ one before the character the next state should read, because the loop
    // increments it after each pass.
    ptrdiff_t p_ = 0;
    const Url* base_;
    std::string_view base_scheme_;
    UrlRecord& url_;
    // When set, run starts in this state, and many states return early instead of moving on.
    std::optional<ParserState> override_;
    // Scratch text owned by the caller: it holds the scheme while it is read, then the current
    // path segment.
    std::string& buffer_;
    bool special_ = false;
    std::string error_;
};

std::string_view Machine::run() {
    using S = ParserState;
    // Starts at the override state when a setter supplies one, otherwise at the scheme start.
    S state = override_ ? *override_ : S::SchemeStart;
    // Each pass handles the character at p_. A state that wants the next state to read the same
    // character decrements p_ first, because ++p_ follows.
    for (;; ++p_) {
        const int c = at(p_);
        switch (state) {
            case S::SchemeStart:
                if (is_alpha(c)) {
                    buffer_.push_back(to_lower(c));
                    state = S::Scheme;
                } else if (!override_) {
                    state = S::NoScheme;
                    // Stepping back lets NoScheme see the first character again.
                    --p_;
                } else {
                    return kRelativeUrlWithoutBase;
                }
                break;

            // The whole run of scheme characters is read at once and stored lowercased in buffer_.
            case S::Scheme: {
                ptrdiff_t end = p_;
                for (int d = at(end); is_alpha(d) || is_digit(d) || d == '+' || d == '-' || d == '.';
                     d = at(++end))
                    buffer_.push_back(to_lower(d));
                // p_ now sits on the first character that is not a scheme character.
                p_ = end;
                const int d = at(end);
                if (d == ':') {
                    if (override_) {
                        // A setter may not move a URL between special and non-special schemes, nor make a
                        // file URL of one with credentials or a port, nor change a file URL with an empty
                        // host.
                        if (special_ != is_special_scheme(buffer_)) return {};
                        if ((url_.includes_credentials() || url_.port) && buffer_ == "file") return {};
                        if (url_.scheme == "file" && url_.host_kind == HostKind::Empty) return {};
                    }
                    set_scheme(buffer_);
                    if (override_) {
                        if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
                        return {};
                    }
                    buffer_.clear();
                    if (url_.scheme == "file") {
                        state = S::File;
                    } else if (special_ && base_ && base_scheme_ == url_.scheme) {
                        state = S::SpecialRelativeOrAuthority;
                    } else if (special_) {
                        state = S::SpecialAuthoritySlashes;
                    } else if (at(p_ + 1) == '/') {
                        state = S::PathOrAuthority;
                        ++p_;
                    } else {
                        // Otherwise the rest is an opaque path, as in "mailto:x".
                        url_.opaque_path = true;
                        url_.path.clear();
                        state = S::OpaquePath;
                    }
                } else if (!override_) {
                    buffer_.clear();
                    state = S::NoScheme;
                    // No ':' followed the scheme characters, so they were no scheme. p_ becomes
                    // -1, the increment restarts at 0, and NoScheme reads the input from its
                    // start.
                    p_ = -1;
                } else {
                    return kRelativeUrlWithoutBase;
                }
                break;
            }

            case S::NoScheme:
                if (!base_) return kRelativeUrlWithoutBase;
                if (base_->has_opaque_path()) {
                    // A base with an opaque path can only resolve a fragment-only reference: "#x"
                    // against "mailto:a" gives "mailto:a#x".
                    if (c != '#') return kCannotBeABaseBase;
                    set_scheme(base_scheme_);
                    url_.opaque_path = true;
                    url_.path.assign(base_->pathname_view());
                    copy_base_query();
                    start_fragment();
                    state = S::Fragment;
                } else if (base_scheme_ != "file") {
                    state = S::Relative;
                    --p_;
                } else {
                    state = S::File;
                    --p_;
                }
                break;

            case S::SpecialRelativeOrAuthority:
                // Two slashes mean an authority follows; p_ moves onto the second slash, so the
                // next state begins after it.
                if (c == '/' && at(p_ + 1) == '/') {
                    state = S::SpecialAuthorityIgnoreSlashes;
                    ++p_;
                } else {
                    state = S::Relative;
                    --p_;
                }
                break;

            case S::PathOrAuthority:
                if (c == '/') {
                    state = S::Authority;
                } else {
                    state = S::Path;
                    --p_;
                }
                break;

            case S::Relative:
                // Relative references take the base's scheme.
                set_scheme(base_scheme_);
                if (is_path_separator(c)) {
                    state = S::RelativeSlash;
                } else {
                    // Without a leading separator, the base's authority, path and query are
                    // copied. "?q" then replaces only the query, "#f" only adds a fragment, and
                    // any other character drops the query and the last path segment before the new
                    // path is read.
                    copy_base_authority();
                    url_.path.assign(base_->pathname_view());
                    copy_base_query();
                    if (c == '?') {
                        start_query();
                        state = S::Query;
                    } else if (c == '#') {
                        start_fragment();
                        state = S::Fragment;
                    } else if (c != kEof) {
                        url_.has_query = false;
                        url_.query.clear();
                        // shorten_path removes the base's last segment, so "c" against "/a/b"
                        // continues from "/a".
                        shorten_path();
                        state = S::Path;
                        --p_;
                    }
                }
                break;

            case S::RelativeSlash:
                // A second slash, or a backslash for special URLs, starts a new authority, as in
                // "//host/x".
                if (special_ && (c == '/' || c == '\\')) {
                    state = S::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = S::Authority;
                } else {
                    // A single slash is an absolute path on the base's authority, as in "/x".
                    copy_base_authority();
                    state = S::Path;
                    --p_;
                }
                break;

            case S::SpecialAuthoritySlashes:
                state = S::SpecialAuthorityIgnoreSlashes;
                // Skips an expected "//"; otherwise --p_ hands the same character to the next
                // state, which tolerates any number of slashes anyway.
                if (c == '/' && at(p_ + 1) == '/') {
                    ++p_;
                } else {
                    --p_;
                }
                break;

            case S::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = S::Authority;
                    --p_;
                }
                break;

            case S::Authority: {
                // Credentials end at the last '@' before the end of the authority; every earlier '@' is part
                // of them and the first ':' separates username from password.
                ptrdiff_t end = p_;
                ptrdiff_t last_at = -1;
                // The scan runs to the end of the authority so that the last '@' is found: for
                // "a@b@host", the userinfo is "a@b".
                while (!ends_authority(at(end))) {
                    if (input_[size_t(end)] == '@') last_at = end;
                    ++end;
                }
                if (last_at >= 0) {
                    const std::string_view userinfo = input_.substr(size_t(p_), size_t(last_at - p_));
                    // Only the first ':' splits: "u:p:q" gives username "u" and password "p:q".
                    const size_t colon = userinfo.find(':');
                    percent_encode_after_encoding(userinfo.substr(0, colon), PercentEncodeSet::Userinfo,
                                                  url_.username);
                    if (colon != std::string_view::npos)
                        percent_encode_after_encoding(userinfo.substr(colon + 1), PercentEncodeSet::Userinfo,
                                                      url_.password);
                    if (last_at + 1 == end) return kEmptyHost;
                    // p_ rests on the last '@', so the increment moves to the host's first
                    // character.
                    p_ = last_at;
                } else {
                    // With no credentials, p_ steps back so that Host starts at the authority's
                    // first character.
                    --p_;
                }
                state = S::Host;
                break;
            }

            case S::Host:
            case S::Hostname: {
                // A setter on a file URL follows the file host rules instead.
                if (override_ && url_.scheme == "file") {
                    --p_;
                    state = S::FileHost;
                    break;
                }
                // The host ends at the authority's end or at a ':' outside brackets, so the colons
                // of an IPv6 literal such as "[::1]" stay in the host.
                ptrdiff_t end = p_;
                bool inside_brackets = false;
                while (true) {
                    const int d = at(end);
                    if (ends_authority(d) || (d == ':' && !inside_brackets)) break;
                    if (d == '[') inside_brackets = true;
                    if (d == ']') inside_brackets = false;
                    ++end;
                }
                const std::string_view text = input_.substr(size_t(p_), size_t(end - p_));
                if (at(end) == ':') {
                    if (text.empty()) return kEmptyHost;
                    // The hostname setter takes no port, so a ':' makes it fail.
                    if (override_ == S::Hostname) return kInvalidDomainCharacter;
                    if (const auto error = parse_host_into_url(text); !error.empty()) return error;
                    state = S::Port;
                    // p_ rests on ':', so Port begins after it.
                    p_ = end;
                } else {
                    // end - 1 means that, after the increment, the next state sees the character
                    // that ended the host.
                    p_ = end - 1;
                    if (special_ && text.empty()) return kEmptyHost;
                    // A setter may not empty the host while credentials or a port remain.
                    if (override_ && text.empty() && (url_.includes_credentials() || url_.port))
                        return kEmptyHost;
                    if (const auto error = parse_host_into_url(text); !error.empty()) return error;
                    state = S::PathStart;
                    if (override_) return {};
                }
                break;
            }

            case S::Port: {
                ptrdiff_t end = p_;
                while (is_digit(at(end))) ++end;
                const int d = at(end);
                if (ends_authority(d) || override_) {
                    if (end > p_) {
                        uint32_t port = 0;
                        for (ptrdiff_t i = p_; i < end; ++i) {
                            port = port * 10 + uint32_t(input_[size_t(i)] - '0');
                            // Checked after each digit, so a long run fails before uint32_t could
                            // overflow; the value is at most 655359 when checked.
                            if (port > 65535) return kInvalidPort;
                        }
                        if (default_port(url_.scheme) == port) {
                            url_.port.reset();
                        } else {
                            url_.port = static_cast<uint16_t>(port);
                        }
                        if (override_) return {};
                    }
                    // A setter given no digits fails here.
                    if (override_) return kInvalidPort;
                    state = S::PathStart;
                    p_ = end - 1;
                } else {
                    return kInvalidPort;
                }
                break;
            }

            case S::File:
                set_scheme("file");
                // A file URL starts with an empty host; a base's host or a parsed host may replace
                // it below.
                set_host(HostKind::Empty, {});
                if (c == '/' || c == '\\') {
                    state = S::FileSlash;
                } else if (base_ && base_scheme_ == "file") {
                    copy_base_host();
                    url_.path.assign(base_->pathname_view());
                    copy_base_query();
                    if (c == '?') {
                        start_query();
                        state = S::Query;
                    } else if (c == '#') {
                        start_fragment();
                        state = S::Fragment;
                    } else if (c != kEof) {
                        url_.has_query = false;
                        url_.query.clear();
                        // Input that starts with a drive letter, such as "C:/x", replaces the
                        // whole base path instead of resolving against it.
                        if (!starts_with_windows_drive_letter(input_.substr(size_t(p_)))) {
                            shorten_path();
                        } else {
                            url_.path.clear();
                        }
                        state = S::Path;
                        --p_;
                    }
                } else {
                    // Without a file base, the input is read as a path from its start.
                    state = S::Path;
                    --p_;
                }
                break;

            case S::FileSlash:
                if (c == '/' || c == '\\') {
                    state = S::FileHost;
                } else {
                    if (base_ && base_scheme_ == "file") {
                        copy_base_host();
                        const std::string_view base_first = first_segment(base_->pathname_view());
                        if (!starts_with_windows_drive_letter(input_.substr(size_t(p_))) &&
                            is_normalized_windows_drive_letter(base_first)) {
                            url_.path.push_back('/');
                            url_.path += base_first;
                        }
                    }
                    state = S::Path;
                    --p_;
                }
                break;

            case S::FileHost: {
                ptrdiff_t end = p_;
                while (true) {
                    const int d = at(end);
                    if (d == kEof || d == '/' || d == '\\' || d == '?' || d == '#') break;
                    ++end;
                }
                const std::string_view text = input_.substr(size_t(p_), size_t(end - p_));
                p_ = end - 1;
                if (!override_ && is_windows_drive_letter(text)) {
                    // "file://C:/" names a drive, not a host: the letter becomes the first path segment.
                    buffer_.assign(text);
                    state = S::Path;
                } else if (text.empty()) {
                    set_host(HostKind::Empty, {});
                    if (override_) return {};
                    state = S::PathStart;
                } else {
                    auto host = parse_host(text, !special_);
                    if (!host) return keep_error(std::move(host).error());
                    if (host->serialized == "localhost") {
                        set_host(HostKind::Empty, {});
                    } else {
                        set_host(host->kind, host->serialized);
                    }
                    if (override_) return {};
                    state = S::PathStart;
                }
                break;
            }

            case S::PathStart:
                // For special URLs a leading '/' or '\\' is consumed here; any other character is
                // read again by Path.
                if (special_) {
                    state = S::Path;
                    if (c != '/' && c != '\\') --p_;
                } else if (!override_ && c == '?') {
                    start_query();
                    state = S::Query;
                } else if (!override_ && c == '#') {
                    start_fragment();
                    state = S::Fragment;
                } else if (c != kEof) {
                    state = S::Path;
                    // A leading '/' is consumed; any other character is read again by Path.
                    if (c != '/') --p_;
                } else if (override_ && url_.host_kind == HostKind::None) {
                    // A setter given an empty path for a URL without a host still leaves "/".
                    url_.path.push_back('/');
                }
                break;

            // Reads one segment, up to a separator or, unless a setter is running, to '?' or '#',
            // and percent-encodes it into buffer_.
            case S::Path: {
                ptrdiff_t end = p_;
                while (true) {
                    const int d = at(end);
                    if (d == kEof || is_path_separator(d) || (!override_ && (d == '?' || d == '#'))) break;
                    ++end;
                }
                percent_encode_after_encoding(input_.substr(size_t(p_), size_t(end - p_)),
                                              PercentEncodeSet::Path, buffer_);
                // p_ rests on the separator, which the increment skips.
                p_ = end;
                const int d = at(end);
                const bool separator = is_path_separator(d);
                // ".." removes the last segment. As the input's final segment it also leaves a
                // trailing slash, so "/a/b/.." gives "/a/".
                if (is_double_dot(buffer_)) {
                    shorten_path();
                    if (!separator) url_.path.push_back('/');
                } else if (is_single_dot(buffer_)) {
                    if (!separator) url_.path.push_back('/');
                } else {
                    // The first segment of a file path may be a drive letter, and "C|" is stored
                    // as "C:".
                    if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_))
                        buffer_[1] = ':';
                    url_.path.push_back('/');
                    url_.path += buffer_;
                }
                // Cleared so that the next segment starts empty.
                buffer_.clear();
                if (d == '?') {
                    start_query();
                    state = S::Query;
                } else if (d == '#') {
                    start_fragment();
                    state = S::Fragment;
                }
                break;
            }

            case S::OpaquePath: {
                ptrdiff_t end = p_;
                while (true) {
                    const int d = at(end);
                    if (d == kEof || d == '?' || d == '#') break;
                    ++end;
                }
                const std::string_view run = input_.substr(size_t(p_), size_t(end - p_));
                // A space right before the query or fragment is escaped so that it is not taken for
                // trailing blanks when the URL is read again.
                if (!run.empty() && run.back() == ' ' && end < n_) {
                    percent_encode_after_encoding(run.substr(0, run.size() - 1), PercentEncodeSet::C0Control,
                                                  url_.path);
                    url_.path += "%20";
                } else {
                    percent_encode_after_encoding(run, PercentEncodeSet::C0Control, url_.path);
                }
                p_ = end;
                if (at(end) == '?') {
                    start_query();
                    state = S::Query;
                } else if (at(end) == '#') {
                    start_fragment();
                    state = S::Fragment;
                }
                break;
            }

            case S::Query: {
                ptrdiff_t end = p_;
                while (end < n_ && (override_ || input_[size_t(end)] != '#')) ++end;
                // A query runs to the next '#', while a setter takes its whole input, '#'
                // included. Special schemes use their own encode set.
                percent_encode_after_encoding(
                    input_.substr(size_t(p_), size_t(end - p_)),
                    special_ ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query, url_.query);
                p_ = end;
                if (at(end) == '#') {
                    start_fragment();
                    state = S::Fragment;
                }
                break;
            }

            case S::Fragment:
                // The fragment takes everything left, later '#' characters included, and p_ = n_
                // ends the loop.
                if (p_ < n_) {
                    percent_encode_after_encoding(input_.substr(size_t(p_)), PercentEncodeSet::Fragment,
                                                  url_.fragment);
                    p_ = n_;
                }
                break;
        }
        // A state that has taken the input up to its end is the last to run.
        if (p_ >= n_) break;
    }
    // Any pass that ends the loop without returning an error is a success.
    return {};
}

}  // namespace

support::Status parse_into_record(std::string_view input, const Url* base, UrlRecord& record,
                                  std::optional<ParserState> state_override) {
    // Input beyond the uint32_t range is refused before any parsing.
    if (input.size() > std::numeric_limits<uint32_t>::max()) return support::fail(std::string(kTooLong));
    // Only a full parse trims leading and trailing C0 controls and spaces; a setter sees its input
    // as given.
    if (!state_override) {
        while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
        while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
    }
    // These scratch strings are reused across calls on the same thread and keep their capacity;
    // each call clears them before use.
    thread_local std::string cleaned;
    thread_local std::string buffer;
    bool needs_cleaning = false;
    // A quick scan: with no tab, newline or non-ASCII byte, the input is used as it is, without a
    // copy.
    for (char ch : input) {
        if (is_tab_or_newline(ch) || static_cast<unsigned char>(ch) >= 0x80) {
            needs_cleaning = true;
            break;
        }
    }
    if (needs_cleaning) {
        const bool valid = unicode::is_valid_utf8(input);
        bool has_tab_or_newline = false;
        for (char ch : input) has_tab_or_newline |= is_tab_or_newline(ch);
        // Valid UTF-8 without tabs or newlines is left in place. Otherwise a copy is made, invalid
        // subparts are replaced by U+FFFD, and tab, LF and CR are removed.
        if (!valid || has_tab_or_newline) {
            cleaned.clear();
            if (valid) {
                cleaned.assign(input);
            } else {
                unicode::append_utf8_replacing_errors(input, cleaned);
            }
            std::erase_if(cleaned, is_tab_or_newline);
            // input now views cleaned, which stays intact until the next call on this thread.
            input = cleaned;
        }
    }
    // It must start empty, because the Scheme state appends to it.
    buffer.clear();
    Machine machine(input, base, record, state_override, buffer);
    const std::string_view error = machine.run();
    // The error view may point into the Machine's error_, so it is copied into the Status before
    // machine goes out of scope.
    if (!error.empty()) return support::fail(std::string(error));
    return {};
}

}  // namespace support::url
