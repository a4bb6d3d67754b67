// Percent-encoding and -decoding of URL parts.
#pragma once

#include <string>
#include <string_view>

namespace support::url {

// The percent-encode sets, each a superset of the one before it (fragment, query and special-query branch
// off the C0 control set; path builds on query).
enum class PercentEncodeSet : unsigned char {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    Component,
    FormUrlencoded,
};

// Whether `byte` (one byte of UTF-8) must be percent-encoded in `set`; every non-ASCII byte must.
bool in_encode_set(PercentEncodeSet set, unsigned char byte);

// Percent-encode after encoding, for UTF-8 (the only encoding here): appends to `out` every byte of `input`
// that is outside `set` as it is and every other byte as "%XX" (upper-case hex); with `space_as_plus` a space
// becomes "+".
void percent_encode_after_encoding(std::string_view input, PercentEncodeSet set, std::string& out,
                                   bool space_as_plus = false);
std::string percent_encode_after_encoding(std::string_view input, PercentEncodeSet set,
                                          bool space_as_plus = false);

// Percent-decoding of bytes: "%XX" with two hex digits becomes that byte, anything else stays as it is.
std::string percent_decode(std::string_view input);

// The application/x-www-form-urlencoded form of one name/value pair: name "=" value.
void append_form_urlencoded_pair(std::string_view name, std::string_view value, std::string& out);

}  // namespace support::url
