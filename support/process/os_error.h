// The text of a system error number, as the project passes it on.
#pragma once

#include <string>

namespace support::process {

// "{strerror text} (os error {n})", e.g. "Permission denied (os error 13)".
std::string os_error_text(int errnum);

}  // namespace support::process
