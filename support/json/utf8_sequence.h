// Recognising one UTF-8 sequence; shared by the JSON reader (validation) and writer (repair).
#pragma once

#include <cstddef>
#include <string_view>

namespace support::json {

// The UTF-8 sequence at the start of a non-empty `bytes`: its length when it is well formed; otherwise the
// length of its maximal subpart, at least 1: the lead byte and the continuation bytes that could still have
// belonged to a well-formed sequence. A subpart that reaches the end of `bytes` is a sequence cut short.
struct Utf8Sequence {
    bool valid;
    std::size_t length;
};

Utf8Sequence utf8_sequence(std::string_view bytes);

}  // namespace support::json
