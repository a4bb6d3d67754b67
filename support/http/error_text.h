// The texts of the client's failures. They name the kind of failure and, when it concerns the request, the
// request URL without user information; they never carry the cause (a connection error, a TLS alert), so that
// a text can be shown to a user or logged without leaking details or credentials.
#pragma once

#include <string>
#include <string_view>

namespace support::http {

inline constexpr std::string_view kBuilderError = "builder error";
inline constexpr std::string_view kSendError = "error sending request";
inline constexpr std::string_view kRedirectError = "error following redirect";
inline constexpr std::string_view kDecodeError = "error decoding response body";

// "<kind> for url (<url>)".
inline std::string error_for_url(std::string_view kind, std::string_view url) {
    std::string text(kind);
    text += " for url (";
    text += url;
    text += ')';
    return text;
}

}  // namespace support::http
