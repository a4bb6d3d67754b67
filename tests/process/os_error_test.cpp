/*
 * os_error_text gives the system's text for an error number followed by "(os error N)"; the
 * expected numbers and texts are those of the platform's C library.
 */
#include "support/process/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using support::process::os_error_text;

TEST(OsErrorText, SystemTextThenNumber) {
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(os_error_text(EAGAIN), "Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(99999), "Unknown error 99999 (os error 99999)");
}

}  // namespace
