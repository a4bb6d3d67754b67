#include "support/process/os_error.h"

#include <cstring>

namespace support::process {
namespace {

// strerror_r comes in two forms (XSI returns int, GNU returns the text); accept either.
[[maybe_unused]] const char* pick(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* pick(const char* result, const char*) { return result; }

}  // namespace

std::string os_error_text(int errnum) {
    char buffer[256] = {};
    const char* text = pick(::strerror_r(errnum, buffer, sizeof buffer), buffer);
    std::string result = text != nullptr ? text : "Unknown error " + std::to_string(errnum);
    return result + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace support::process
