// Diagnostic lines on standard error.
#pragma once

#include <string_view>

namespace support::process {

// Writes the line and "\n" to descriptor 2 with one writev(2). A closed descriptor or a failed write
// drops the line without notice; a pipe without reader never raises SIGPIPE.
void log_line(std::string_view line) noexcept;

}  // namespace support::process
