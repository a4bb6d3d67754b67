// The error of a JSON reading: what went wrong and where the reader stood.
#pragma once

#include <cstddef>
#include <string>

#include "support/core/result.h"

namespace support::json {

struct ReadError {
    // E.g. "expected value", "missing field `force_update`".
    std::string description;
    // 1-based line; the column counts bytes on that line (0 when the error is at the start of an empty line
    // at the end of the input).
    std::size_t line = 0;
    std::size_t column = 0;

    // "{description} at line {line} column {column}".
    std::string to_string() const;
};

template <class T>
using ReadResult = support::Result<T, ReadError>;

}  // namespace support::json
