// UTF-8 checks for URL input: URLs are made of Unicode scalar values, so bytes that are not UTF-8 are read as
// U+FFFD, the way the Encoding Standard's UTF-8 decoder reads them.
#pragma once

#include <string>
#include <string_view>

namespace support::url {

bool is_valid_utf8(std::string_view bytes);
// Appends `bytes` to `out` with each maximal invalid subsequence replaced by U+FFFD.
void append_utf8_replacing_errors(std::string_view bytes, std::string& out);

}  // namespace support::url
