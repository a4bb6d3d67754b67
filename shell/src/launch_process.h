// Running a program with its standard streams on /dev/null and waiting for it.
#pragma once

#include <span>
#include <string>

#include "support/core/result.h"

namespace shell::detail {

// argv[0] is found through PATH. Fails with the system's error when the program cannot be started or
// waited for; otherwise answers the wait status (as waitpid gives it).
support::Result<int> run_and_wait(std::span<const std::string> argv);

// "exit status: 3", "signal: 9 (SIGKILL)".
std::string wait_status_text(int wait_status);

}  // namespace shell::detail
