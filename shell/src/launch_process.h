// Starting programs for the launcher, and waiting for them where a caller may block.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>

#include "support/core/result.h"

namespace shell::detail {

// Where a started program's standard streams go.
enum class ChildStreams {
    Silenced,   // all three on /dev/null
    Inherited,  // the client's own
};

// Starts argv (argv[0] found through PATH) with the signal defaults a fresh program expects, and answers
// its process id without waiting for it: the caller must see that it is waited for (run_and_wait, or the
// launch watch). Fails with the system's error text when the program cannot be started.
support::Result<pid_t> start_process(std::span<const std::string> argv, ChildStreams streams);

// Starts argv with its streams silenced and blocks until it has ended; answers the wait status (as
// waitpid gives it). For threads that may wait, never the main thread.
support::Result<int> run_and_wait(std::span<const std::string> argv);

// "exit status: 3", "signal: 9 (SIGKILL)".
std::string wait_status_text(int wait_status);

}  // namespace shell::detail
