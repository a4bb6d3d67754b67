// A status code as people read it: the code, a blank and its standard reason phrase.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace support::http {

// The standard reason phrase of `code` ("Not Found" for 404), or nothing for a code without one.
std::optional<std::string_view> reason_phrase(uint16_t code);

// "404 Not Found"; "299 <unknown status code>" for a code without a standard phrase. A phrase that a
// server sent is never used.
std::string status_text(uint16_t code);

}  // namespace support::http
